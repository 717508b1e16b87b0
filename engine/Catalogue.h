#pragma once
// Reading catalogue records out of the XML document of a catalogue file.

#include "Scrambled.h"
#include "Session.h"
#include "XmlDocument.h"

#include <cstdint>
#include <stdexcept>
#include <string>

// A text that is not a whole number in the 32-bit range.
class EConvertError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// Optionally signed decimal digits, blanks around them allowed.  Throws
// EConvertError "'<text>' is not a valid integer value".
std::int32_t StrToInt(const std::string& text);

// Fills `interval` from the record node: "Name", "FedPNum", "City", "UB", "LB",
// in that order.  The first failure is reported and stops the reading: -1.
int ReadInterval(TPInterval& interval, TXMLNode node, const TFailureReporter& report);

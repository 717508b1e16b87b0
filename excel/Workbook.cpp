#include "Workbook.h"

namespace xl {

const char* ErrorKindName(ErrorKind kind)
{
    switch (kind) {
    case ErrorKind::Other: return "error";
    case ErrorKind::NotAWorkbook: return "not a workbook";
    case ErrorKind::Damaged: return "damaged";
    case ErrorKind::UnsupportedVersion: return "unsupported version";
    case ErrorKind::PasswordProtected: return "password-protected";
    case ErrorKind::TooLarge: return "too large";
    case ErrorKind::CannotRead: return "cannot read";
    case ErrorKind::CannotWrite: return "cannot write";
    case ErrorKind::BeyondLimits: return "beyond the format's limits";
    case ErrorKind::InUse: return "in use";
    }
    return "error";
}

std::string Error::Compose(ErrorKind kind, const std::string& file, const std::string& detail)
{
    std::string text;
    if (!file.empty()) text = "\"" + file + "\": ";
    if (kind != ErrorKind::Other) text += std::string(ErrorKindName(kind)) + ": ";
    return text + detail;
}

}  // namespace xl

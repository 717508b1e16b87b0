#pragma once
// The session: the phone list, the number-range catalogue and the conversion.
// Nothing here knows about widgets; the main window reaches the engine through
// the small interfaces declared below (the phone list view, the convert host).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TXMLDocument;       // XmlDocument.h
class TXMLNode;           // XmlDocument.h
class TIntervalIndex;     // IntervalIndex.h

// The text a ticked phone gets when no interval of the chosen city holds it.
inline constexpr const char kNoMatchText[] = "соответствие не найдено";

// One number range of the catalogue.  Texts are UTF-8.
struct TPInterval {
    std::string Name;     // operator
    std::string FedPNum;  // federal prefix
    std::string City;
    std::int32_t UB = 0;  // upper bound, inclusive
    std::int32_t LB = 0;  // lower bound, inclusive
};

// One city number with its conversion result.
class TPhone {
public:
    explicit TPhone(std::int32_t number = 0) : Number(number) {}
    std::int32_t Number = 0;
    std::string Federal;   // digits, or kNoMatchText, or empty
    std::string Operator;
    std::string City;
    bool Checked = false;
};

// The four statistics texts of the main window for N phones of which M are converted.
struct TStatisticsTexts {
    std::string Total;         // caption of RzPanel20
    std::string Converted;     // caption of RzPanel17
    std::string ListHint;      // hint of RzListView1
    std::string GroupCaption;  // caption of RzGroupBox2
};
TStatisticsTexts MakeStatisticsTexts(std::int64_t n, std::int64_t m);

// What FillListView needs of the phone list view.  The view keeps its rows
// sorted by caption; a row is named by the handle AddRow returns, never by position.
class IPhoneListView {
public:
    using Row = std::size_t;
    virtual ~IPhoneListView() = default;
    virtual void BeginUpdate() {}   // a batch of changes follows; the view may sort once at EndUpdate
    virtual void EndUpdate() {}
    virtual void ClearRows() = 0;
    virtual Row AddRow(const std::string& caption, TPhone* phone) = 0;
    virtual void SetRowChecked(Row row, bool checked) = 0;
    virtual void AddRowCell(Row row, const std::string& text) = 0;
    virtual void SetStatisticsTexts(const TStatisticsTexts& texts) = 0;
};

// The wait panel a long walk shows; destroying the object removes the panel.
class IWaitPanel {
public:
    virtual ~IWaitPanel() = default;
};

// What ConvertAll needs of the main window.
class IConvertHost {
public:
    virtual ~IConvertHost() = default;
    virtual std::unique_ptr<IWaitPanel> ShowWaitPanel() = 0;
    virtual void ProcessMessages() = 0;
};

// Receives each catalogue loading failure as one text (may contain CR LF).
using TFailureReporter = std::function<void(const std::string&)>;

// A report on one line, for a terminal or a list of findings: the parser's
// reports span lines (reason, "Line: n", the source line), which become
// " | "-separated parts; a line break at the end is dropped.
std::string OneLine(const std::string& text);

class TSession {
public:
    TSession();
    virtual ~TSession();
    TSession(const TSession&) = delete;
    TSession& operator=(const TSession&) = delete;

    std::vector<std::unique_ptr<TPhone>> Phones;   // in order of addition, never sorted
    std::int32_t ConvertedCount = 0;               // set only by FillListView
    std::vector<std::unique_ptr<TPInterval>> Intervals;  // load order

    // Catalogue loading.  `path` ends with a path separator.
    void LoadDataDirectory(const std::string& path, TXMLDocument& doc, const TFailureReporter& report);
    int LoadCatalogueFile(const std::string& fileName, TXMLDocument& doc, const TFailureReporter& report);
    // Appends one interval per record child of `providers`.  A record that failed
    // to read is reported and left out, so it never takes part in a conversion.
    int LoadProviders(TXMLNode providers, const TFailureReporter& report);

    int IndexOfNumber(std::int32_t number) const;
    int ConvertPhone(TPhone& phone, const std::string& city);
    // Walks the whole list once; returns how many phones matched.
    int ConvertAll(const std::string& city, IConvertHost& host);
    int FillListView(IPhoneListView& view);

    // Drops the conversion index; the next conversion rebuilds it from Intervals.
    // Loading does this itself; whoever changes Intervals otherwise calls it.
    void InvalidateIndex();
    // The index the conversion uses, built on first use.
    const TIntervalIndex& Index();

private:
    std::unique_ptr<TIntervalIndex> index_;
};

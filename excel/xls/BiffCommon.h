#pragma once
// Pieces shared by the BIFF8 reader and writer: record ids, the built-in
// number formats, error codes and the UTF-8 <-> UTF-16 conversions.

#include "FormatUtil.h"
#include "XmlDocument.h"   // AppendUtf8
#include <cstdint>
#include <string>
#include <string_view>

namespace xl::xls::biff {

enum RecordId : std::uint16_t {
    kFormula = 0x0006,
    kEof = 0x000A,
    kCalcCount = 0x000C,
    kCalcMode = 0x000D,
    kPrecision = 0x000E,
    kRefMode = 0x000F,
    kDelta = 0x0010,
    kIteration = 0x0011,
    kProtect = 0x0012,
    kPassword = 0x0013,
    kHeader = 0x0014,
    kFooter = 0x0015,
    kExternCount = 0x0016,
    kExternSheet = 0x0017,
    kName = 0x0018,
    kWindowProtect = 0x0019,
    kVerticalPageBreaks = 0x001A,
    kHorizontalPageBreaks = 0x001B,
    kNote = 0x001C,
    kSelection = 0x001D,
    kDateMode = 0x0022,
    kExternName = 0x0023,
    kLeftMargin = 0x0026,
    kRightMargin = 0x0027,
    kTopMargin = 0x0028,
    kBottomMargin = 0x0029,
    kPrintHeaders = 0x002A,
    kPrintGridlines = 0x002B,
    kFilePass = 0x002F,
    kFont = 0x0031,
    kContinue = 0x003C,
    kWindow1 = 0x003D,
    kBackup = 0x0040,
    kPane = 0x0041,
    kCodePage = 0x0042,
    kPls = 0x004D,
    kDcon = 0x0050,
    kDconRef = 0x0051,
    kDconName = 0x0052,
    kDefColWidth = 0x0055,
    kXct = 0x0059,
    kCrn = 0x005A,
    kFileSharing = 0x005B,
    kWriteAccess = 0x005C,
    kObj = 0x005D,
    kUncalced = 0x005E,
    kSaveRecalc = 0x005F,
    kTemplate = 0x0060,
    kObjProtect = 0x0063,
    kColInfo = 0x007D,
    kGuts = 0x0080,
    kWsBool = 0x0081,
    kGridSet = 0x0082,
    kHCenter = 0x0083,
    kVCenter = 0x0084,
    kBoundSheet = 0x0085,
    kWriteProt = 0x0086,
    kCountry = 0x008C,
    kHideObj = 0x008D,
    kSort = 0x0090,
    kPalette = 0x0092,
    kSync = 0x0097,
    kLprint = 0x0098,
    kDxGCol = 0x0099,
    kFnGroupName = 0x009A,
    kFilterMode = 0x009B,
    kFnGroupCount = 0x009C,
    kAutoFilterInfo = 0x009D,
    kAutoFilter = 0x009E,
    kScl = 0x00A0,
    kSetup = 0x00A1,
    kCoordList = 0x00A9,
    kGcw = 0x00AB,
    kScenMan = 0x00AE,
    kScenario = 0x00AF,
    kSxView = 0x00B0,
    kSxvd = 0x00B1,
    kSxvi = 0x00B2,
    kSxivd = 0x00B4,
    kSxli = 0x00B5,
    kSxpi = 0x00B6,
    kDocRoute = 0x00B8,
    kRecipName = 0x00B9,
    kMulRk = 0x00BD,
    kMulBlank = 0x00BE,
    kMms = 0x00C1,
    kSxdi = 0x00C5,
    kSxdb = 0x00C6,
    kSxfdb = 0x00C7,
    kSxdbb = 0x00C8,
    kSxnum = 0x00C9,
    kSxbool = 0x00CA,
    kSxerr = 0x00CB,
    kSxint = 0x00CC,
    kSxstring = 0x00CD,
    kSxdtr = 0x00CE,
    kSxnil = 0x00CF,
    kSxtbl = 0x00D0,
    kSxtbrgiitm = 0x00D1,
    kSxtbpg = 0x00D2,
    kObProj = 0x00D3,
    kSxidstm = 0x00D5,
    kRString = 0x00D6,
    kDbCell = 0x00D7,
    kSxrng = 0x00D8,
    kSxisxoper = 0x00D9,
    kBookBool = 0x00DA,
    kDbOrParamQry = 0x00DC,
    kScenProtect = 0x00DD,
    kOleSize = 0x00DE,
    kUddesc = 0x00DF,
    kXf = 0x00E0,
    kInterfaceHdr = 0x00E1,
    kInterfaceEnd = 0x00E2,
    kSxvs = 0x00E3,
    kMergedCells = 0x00E5,
    kBkHim = 0x00E9,
    kMsoDrawingGroup = 0x00EB,
    kMsoDrawing = 0x00EC,
    kMsoDrawingSelection = 0x00ED,
    kPhoneticInfo = 0x00EF,
    kSxrule = 0x00F0,
    kSxex = 0x00F1,
    kSxfilt = 0x00F2,
    kSxdxf = 0x00F4,
    kSxitm = 0x00F5,
    kSxname = 0x00F6,
    kSxselect = 0x00F7,
    kSxpair = 0x00F8,
    kSxfmla = 0x00F9,
    kSxformat = 0x00FB,
    kSst = 0x00FC,
    kLabelSst = 0x00FD,
    kExtSst = 0x00FF,
    kSxvdex = 0x0100,
    kSxformula = 0x0103,
    kSxdbex = 0x0122,
    kRrdInsDel = 0x0137,
    kRrdHead = 0x0138,
    kRrdChgCell = 0x013B,
    kTabId = 0x013D,
    kRrdRenSheet = 0x013E,
    kRrdSstItem = 0x013F,
    kRrdMove = 0x0140,
    kDsf = 0x0161,
    kRrdUserView = 0x0191,
    kRrdInfo = 0x0196,
    kUserBView = 0x01A9,
    kUserSViewBegin = 0x01AA,
    kUserSViewEnd = 0x01AB,
    kQsi = 0x01AD,
    kSupBook = 0x01AE,
    kProt4Rev = 0x01AF,
    kCondFmt = 0x01B0,
    kCf = 0x01B1,
    kDVal = 0x01B2,
    kDConBin = 0x01B5,
    kTxo = 0x01B6,
    kRefreshAll = 0x01B7,
    kHLink = 0x01B8,
    kLel = 0x01B9,
    kCodeName = 0x01BA,
    kSxfdbType = 0x01BB,
    kProt4RevPass = 0x01BC,
    kObNoMacros = 0x01BD,
    kDv = 0x01BE,
    kExcel9File = 0x01C0,
    kRecalcId = 0x01C1,
    kEntExU2 = 0x01C2,
    kDimensions = 0x0200,
    kBlank = 0x0201,
    kNumber = 0x0203,
    kLabel = 0x0204,
    kBoolErr = 0x0205,
    kString = 0x0207,
    kRow = 0x0208,
    kIndex = 0x020B,
    kArray = 0x0221,
    kDefaultRowHeight = 0x0225,
    kTable = 0x0236,
    kWindow2 = 0x023E,
    kRk = 0x027E,
    kStyle = 0x0293,
    kBigName = 0x0418,
    kFormat = 0x041E,
    kContinueBigName = 0x043C,
    kShrFmla = 0x04BC,
    kHLinkTooltip = 0x0800,
    kWebPub = 0x0801,
    kQsiSxTag = 0x0802,
    kDbQueryExt = 0x0803,
    kExtString = 0x0804,
    kTxtQry = 0x0805,
    kQsir = 0x0806,
    kQsif = 0x0807,
    kRrdTag = 0x0808,
    kBof = 0x0809,
    kOleDbConn = 0x080A,
    kWOpt = 0x080B,
    kSxViewEx = 0x080C,
    kSxth = 0x080D,
    kSxPiEx = 0x080E,
    kSxVdtEx = 0x080F,
    kSxViewEx9 = 0x0810,
    kContinueFrt = 0x0812,
    kRealTimeData = 0x0813,
    kChartFrtInfo = 0x0850,
    kFrtWrapper = 0x0851,
    kStartBlock = 0x0852,
    kEndBlock = 0x0853,
    kStartObject = 0x0854,
    kEndObject = 0x0855,
    kCatLab = 0x0856,
    kYMult = 0x0857,
    kSxViewLink = 0x0858,
    kPivotChartBits = 0x0859,
    kFrtFontList = 0x085A,
    kSheetExt = 0x0862,
    kBookExt = 0x0863,
    kCrErr = 0x0865,
    kHfPicture = 0x0866,
    kFeatHdr = 0x0867,
    kFeat = 0x0868,
    kDataLabExt = 0x086A,
    kDataLabExtContents = 0x086B,
    kCellWatch = 0x086C,
    kFeatHdr11 = 0x0871,
    kFeature11 = 0x0872,
    kDropDownObjIds = 0x0874,
    kContinueFrt11 = 0x0875,
    kDConn = 0x0876,
    kList12 = 0x0877,
    kFeature12 = 0x0878,
    kCondFmt12 = 0x0879,
    kCf12 = 0x087A,
    kCfEx = 0x087B,
    kXfCrc = 0x087C,
    kXfExt = 0x087D,
    kAutoFilter12 = 0x087E,
    kContinueFrt12 = 0x087F,
    kMdtInfo = 0x0884,
    kMdxStr = 0x0885,
    kMdxTuple = 0x0886,
    kMdxSet = 0x0887,
    kMdxProp = 0x0888,
    kMdxKpi = 0x0889,
    kMdb = 0x088A,
    kPlv = 0x088B,
    kCompat12 = 0x088C,
    kDxf = 0x088D,
    kTableStyles = 0x088E,
    kTableStyle = 0x088F,
    kTableStyleElement = 0x0890,
    kStyleExt = 0x0892,
    kNamePublish = 0x0893,
    kNameCmt = 0x0894,
    kSortData = 0x0895,
    kTheme = 0x0896,
    kGuidTypeLib = 0x0897,
    kFnGrp12 = 0x0898,
    kNameFnGrp12 = 0x0899,
    kMtrSettings = 0x089A,
    kCompressPictures = 0x089B,
    kHeaderFooter = 0x089C,
    kCrtLayout12 = 0x089D,
    kCrtMlFrt = 0x089E,
    kCrtMlFrtContinue = 0x089F,
    kForceFullCalculation = 0x08A3,
    kShapePropsStream = 0x08A4,
    kTextPropsStream = 0x08A5,
    kRichTextStream = 0x08A6,
    kCrtLayout12A = 0x08A7,
    kUnits = 0x1001,
    kChart = 0x1002,
    kSeries = 0x1003,
    kDataFormat = 0x1006,
    kLineFormat = 0x1007,
    kMarkerFormat = 0x1009,
    kAreaFormat = 0x100A,
    kPieFormat = 0x100B,
    kAttachedLabel = 0x100C,
    kSeriesText = 0x100D,
    kChartFormat = 0x1014,
    kLegend = 0x1015,
    kSeriesList = 0x1016,
    kBar = 0x1017,
    kLine = 0x1018,
    kPie = 0x1019,
    kArea = 0x101A,
    kScatter = 0x101B,
    kChartLine = 0x101C,
    kAxis = 0x101D,
    kTick = 0x101E,
    kValueRange = 0x101F,
    kCatSerRange = 0x1020,
    kAxisLine = 0x1021,
    kCrtLink = 0x1022,
    kDefaultText = 0x1024,
    kText = 0x1025,
    kFontX = 0x1026,
    kObjectLink = 0x1027,
    kFrame = 0x1032,
    kBegin = 0x1033,
    kEnd = 0x1034,
    kPlotArea = 0x1035,
    kChart3d = 0x103A,
    kPicF = 0x103C,
    kDropBar = 0x103D,
    kRadar = 0x103E,
    kSurf = 0x103F,
    kRadarArea = 0x1040,
    kAxisParent = 0x1041,
    kLegendException = 0x1043,
    kShtProps = 0x1044,
    kSerToCrt = 0x1045,
    kAxesUsed = 0x1046,
    kSbaseRef = 0x1048,
    kSerParent = 0x104A,
    kSerAuxTrend = 0x104B,
    kIfmtRecord = 0x104E,
    kPos = 0x104F,
    kAlRuns = 0x1050,
    kBrai = 0x1051,
    kSerAuxErrBar = 0x105B,
    kClrtClient = 0x105C,
    kSerFmt = 0x105D,
    kChart3DBarShape = 0x105F,
    kFbi = 0x1060,
    kBopPop = 0x1061,
    kAxcExt = 0x1062,
    kDat = 0x1063,
    kPlotGrowth = 0x1064,
    kSIIndex = 0x1065,
    kGelFrame = 0x1066,
    kBopPopCustom = 0x1067,
    kFbi2 = 0x1068,
};

// Largest record body; longer data continues in CONTINUE records.
inline constexpr std::size_t kMaxRecordBody = 8224;

// Number formats every reader knows by id, so a file need not list them: the
// fixed codes of the common table, less the currency formats (5 to 8, 41 to
// 44), whose codes follow the locale and which files therefore spell out.
// Empty for any other id.
inline std::string BuiltinFormat(std::uint16_t id)
{
    const bool fixed = (id >= 1 && id <= 4) || (id >= 9 && id <= 22) || (id >= 37 && id <= 40) || (id >= 45 && id <= 49);
    return fixed ? xl::BuiltinFormat(id) : std::string();
}

inline bool IsBuiltinDateFormat(std::uint16_t id)
{
    return (id >= 14 && id <= 22) || (id >= 45 && id <= 47);
}


// UTF-8 to UTF-16, appended; malformed bytes become U+FFFD so that no input
// can make the writer produce an invalid string.
inline void AppendUtf16(std::u16string& out, std::string_view s)
{
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b = std::uint8_t(s[i]);
        if (b < 0x80) {
            out.push_back(b);
            ++i;
            continue;
        }
        int len = 0;
        char32_t c = 0;
        if ((b & 0xE0) == 0xC0) {
            len = 2;
            c = b & 0x1F;
        } else if ((b & 0xF0) == 0xE0) {
            len = 3;
            c = b & 0x0F;
        } else if ((b & 0xF8) == 0xF0) {
            len = 4;
            c = b & 0x07;
        }
        bool ok = len > 0 && i + std::size_t(len) <= s.size();
        for (int k = 1; ok && k < len; ++k) {
            const auto t = std::uint8_t(s[i + std::size_t(k)]);
            if ((t & 0xC0) != 0x80)
                ok = false;
            else
                c = (c << 6) | (t & 0x3F);
        }
        static constexpr char32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (ok && (c < kMin[len] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)))
            ok = false;
        if (!ok) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        if (c >= 0x10000) {
            c -= 0x10000;
            out.push_back(char16_t(0xD800 + (c >> 10)));
            out.push_back(char16_t(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(char16_t(c));
        }
        i += std::size_t(len);
    }
}

inline std::u16string Utf8ToUtf16(std::string_view s)
{
    std::u16string out;
    out.reserve(s.size());
    AppendUtf16(out, s);
    return out;
}

}  // namespace xl::xls::biff

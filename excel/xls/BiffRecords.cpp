#include "BiffRecords.h"

#include <cstdio>
#include <unordered_map>

namespace xl::xls::biff {

void Damaged(const std::string& what)
{
    throw xl::Error(xl::ErrorKind::Damaged, what);
}

namespace {

std::string Utf16ToUtf8(const std::u16string& u)
{
    std::string out;
    out.reserve(u.size() * 2);
    for (std::size_t k = 0; k < u.size(); ++k) {
        char32_t c = u[k];
        if (c >= 0xD800 && c <= 0xDBFF && k + 1 < u.size() && u[k + 1] >= 0xDC00 && u[k + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (u[k + 1] - 0xDC00);
            ++k;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        AppendUtf8(out, c);
    }
    return out;
}

}  // namespace

void Continued::skip(std::uint64_t n)
{
    if (n > left_)
        Damaged("string data runs past its record");
    while (n > 0) {
        settle();
        const std::size_t take = std::min<std::uint64_t>(n, segs_[i_].size() - p_);
        p_ += take;
        left_ -= take;
        n -= take;
    }
}

std::string Continued::string(std::size_t count, bool* plain)
{
    const std::uint8_t flags = u8();
    if (plain)
        *plain = (flags & 0x0C) == 0;
    const std::uint16_t runs = (flags & 0x08) ? u16() : 0;
    const std::uint32_t ext = (flags & 0x04) ? u32() : 0;
    bool wide = flags & 0x01;
    std::u16string units;
    units.reserve(std::min(count, left_));
    while (units.size() < count) {
        if (p_ == segs_[i_].size()) {
            // A split inside the characters: the next record repeats the options byte.
            if (i_ + 1 >= segs_.size())
                Damaged("string runs past its record");
            ++i_;
            p_ = 0;
            if (segs_[i_].empty())
                continue;
            wide = u8() & 0x01;
            continue;
        }
        const std::string_view seg = segs_[i_];
        const std::size_t width = wide ? 2 : 1;
        const std::size_t avail = (seg.size() - p_) / width;
        if (avail == 0)
            Damaged("character split between records");
        const std::size_t take = std::min(avail, count - units.size());
        const char* q = seg.data() + p_;
        if (wide) {
            for (std::size_t k = 0; k < take; ++k)
                units.push_back(char16_t(std::uint8_t(q[2 * k]) | std::uint8_t(q[2 * k + 1]) << 8));
        } else {
            for (std::size_t k = 0; k < take; ++k)
                units.push_back(char16_t(std::uint8_t(q[k])));
        }
        p_ += take * width;
        left_ -= take * width;
    }
    skip(std::uint64_t(runs) * 4);
    skip(ext);
    return Utf16ToUtf8(units);
}

std::string RecordName(std::uint16_t id)
{
    static const std::unordered_map<std::uint16_t, const char*> names = {
        {kFormula, "FORMULA"},
        {kEof, "EOF"},
        {kCalcCount, "CALCCOUNT"},
        {kCalcMode, "CALCMODE"},
        {kPrecision, "PRECISION"},
        {kRefMode, "REFMODE"},
        {kDelta, "DELTA"},
        {kIteration, "ITERATION"},
        {kProtect, "PROTECT"},
        {kPassword, "PASSWORD"},
        {kHeader, "HEADER"},
        {kFooter, "FOOTER"},
        {kExternCount, "EXTERNCOUNT"},
        {kExternSheet, "EXTERNSHEET"},
        {kName, "NAME"},
        {kWindowProtect, "WINDOWPROTECT"},
        {kVerticalPageBreaks, "VERTICALPAGEBREAKS"},
        {kHorizontalPageBreaks, "HORIZONTALPAGEBREAKS"},
        {kNote, "NOTE"},
        {kSelection, "SELECTION"},
        {kDateMode, "DATEMODE"},
        {kExternName, "EXTERNNAME"},
        {kLeftMargin, "LEFTMARGIN"},
        {kRightMargin, "RIGHTMARGIN"},
        {kTopMargin, "TOPMARGIN"},
        {kBottomMargin, "BOTTOMMARGIN"},
        {kPrintHeaders, "PRINTHEADERS"},
        {kPrintGridlines, "PRINTGRIDLINES"},
        {kFilePass, "FILEPASS"},
        {kFont, "FONT"},
        {kContinue, "CONTINUE"},
        {kWindow1, "WINDOW1"},
        {kBackup, "BACKUP"},
        {kPane, "PANE"},
        {kCodePage, "CODEPAGE"},
        {kPls, "PLS"},
        {kDcon, "DCON"},
        {kDconRef, "DCONREF"},
        {kDconName, "DCONNAME"},
        {kDefColWidth, "DEFCOLWIDTH"},
        {kXct, "XCT"},
        {kCrn, "CRN"},
        {kFileSharing, "FILESHARING"},
        {kWriteAccess, "WRITEACCESS"},
        {kObj, "OBJ"},
        {kUncalced, "UNCALCED"},
        {kSaveRecalc, "SAVERECALC"},
        {kTemplate, "TEMPLATE"},
        {kObjProtect, "OBJPROTECT"},
        {kColInfo, "COLINFO"},
        {kGuts, "GUTS"},
        {kWsBool, "WSBOOL"},
        {kGridSet, "GRIDSET"},
        {kHCenter, "HCENTER"},
        {kVCenter, "VCENTER"},
        {kBoundSheet, "BOUNDSHEET"},
        {kWriteProt, "WRITEPROT"},
        {kCountry, "COUNTRY"},
        {kHideObj, "HIDEOBJ"},
        {kSort, "SORT"},
        {kPalette, "PALETTE"},
        {kSync, "SYNC"},
        {kLprint, "LPRINT"},
        {kDxGCol, "DXGCOL"},
        {kFnGroupName, "FNGROUPNAME"},
        {kFilterMode, "FILTERMODE"},
        {kFnGroupCount, "FNGROUPCOUNT"},
        {kAutoFilterInfo, "AUTOFILTERINFO"},
        {kAutoFilter, "AUTOFILTER"},
        {kScl, "SCL"},
        {kSetup, "SETUP"},
        {kCoordList, "COORDLIST"},
        {kGcw, "GCW"},
        {kScenMan, "SCENMAN"},
        {kScenario, "SCENARIO"},
        {kSxView, "SXVIEW"},
        {kSxvd, "SXVD"},
        {kSxvi, "SXVI"},
        {kSxivd, "SXIVD"},
        {kSxli, "SXLI"},
        {kSxpi, "SXPI"},
        {kDocRoute, "DOCROUTE"},
        {kRecipName, "RECIPNAME"},
        {kMulRk, "MULRK"},
        {kMulBlank, "MULBLANK"},
        {kMms, "MMS"},
        {kSxdi, "SXDI"},
        {kSxdb, "SXDB"},
        {kSxfdb, "SXFDB"},
        {kSxdbb, "SXDBB"},
        {kSxnum, "SXNUM"},
        {kSxbool, "SXBOOL"},
        {kSxerr, "SXERR"},
        {kSxint, "SXINT"},
        {kSxstring, "SXSTRING"},
        {kSxdtr, "SXDTR"},
        {kSxnil, "SXNIL"},
        {kSxtbl, "SXTBL"},
        {kSxtbrgiitm, "SXTBRGIITM"},
        {kSxtbpg, "SXTBPG"},
        {kObProj, "OBPROJ"},
        {kSxidstm, "SXIDSTM"},
        {kRString, "RSTRING"},
        {kDbCell, "DBCELL"},
        {kSxrng, "SXRNG"},
        {kSxisxoper, "SXISXOPER"},
        {kBookBool, "BOOKBOOL"},
        {kDbOrParamQry, "DBORPARAMQRY"},
        {kScenProtect, "SCENPROTECT"},
        {kOleSize, "OLESIZE"},
        {kUddesc, "UDDESC"},
        {kXf, "XF"},
        {kInterfaceHdr, "INTERFACEHDR"},
        {kInterfaceEnd, "INTERFACEEND"},
        {kSxvs, "SXVS"},
        {kMergedCells, "MERGEDCELLS"},
        {kBkHim, "BKHIM"},
        {kMsoDrawingGroup, "MSODRAWINGGROUP"},
        {kMsoDrawing, "MSODRAWING"},
        {kMsoDrawingSelection, "MSODRAWINGSELECTION"},
        {kPhoneticInfo, "PHONETICINFO"},
        {kSxrule, "SXRULE"},
        {kSxex, "SXEX"},
        {kSxfilt, "SXFILT"},
        {kSxdxf, "SXDXF"},
        {kSxitm, "SXITM"},
        {kSxname, "SXNAME"},
        {kSxselect, "SXSELECT"},
        {kSxpair, "SXPAIR"},
        {kSxfmla, "SXFMLA"},
        {kSxformat, "SXFORMAT"},
        {kSst, "SST"},
        {kLabelSst, "LABELSST"},
        {kExtSst, "EXTSST"},
        {kSxvdex, "SXVDEX"},
        {kSxformula, "SXFORMULA"},
        {kSxdbex, "SXDBEX"},
        {kRrdInsDel, "RRDINSDEL"},
        {kRrdHead, "RRDHEAD"},
        {kRrdChgCell, "RRDCHGCELL"},
        {kTabId, "TABID"},
        {kRrdRenSheet, "RRDRENSHEET"},
        {kRrdSstItem, "RRDSSTITEM"},
        {kRrdMove, "RRDMOVE"},
        {kDsf, "DSF"},
        {kRrdUserView, "RRDUSERVIEW"},
        {kRrdInfo, "RRDINFO"},
        {kUserBView, "USERBVIEW"},
        {kUserSViewBegin, "USERSVIEWBEGIN"},
        {kUserSViewEnd, "USERSVIEWEND"},
        {kQsi, "QSI"},
        {kSupBook, "SUPBOOK"},
        {kProt4Rev, "PROT4REV"},
        {kCondFmt, "CONDFMT"},
        {kCf, "CF"},
        {kDVal, "DVAL"},
        {kDConBin, "DCONBIN"},
        {kTxo, "TXO"},
        {kRefreshAll, "REFRESHALL"},
        {kHLink, "HLINK"},
        {kLel, "LEL"},
        {kCodeName, "CODENAME"},
        {kSxfdbType, "SXFDBTYPE"},
        {kProt4RevPass, "PROT4REVPASS"},
        {kObNoMacros, "OBNOMACROS"},
        {kDv, "DV"},
        {kExcel9File, "EXCEL9FILE"},
        {kRecalcId, "RECALCID"},
        {kEntExU2, "ENTEXU2"},
        {kDimensions, "DIMENSIONS"},
        {kBlank, "BLANK"},
        {kNumber, "NUMBER"},
        {kLabel, "LABEL"},
        {kBoolErr, "BOOLERR"},
        {kString, "STRING"},
        {kRow, "ROW"},
        {kIndex, "INDEX"},
        {kArray, "ARRAY"},
        {kDefaultRowHeight, "DEFAULTROWHEIGHT"},
        {kTable, "TABLE"},
        {kWindow2, "WINDOW2"},
        {kRk, "RK"},
        {kStyle, "STYLE"},
        {kBigName, "BIGNAME"},
        {kFormat, "FORMAT"},
        {kContinueBigName, "CONTINUEBIGNAME"},
        {kShrFmla, "SHRFMLA"},
        {kHLinkTooltip, "HLINKTOOLTIP"},
        {kWebPub, "WEBPUB"},
        {kQsiSxTag, "QSISXTAG"},
        {kDbQueryExt, "DBQUERYEXT"},
        {kExtString, "EXTSTRING"},
        {kTxtQry, "TXTQRY"},
        {kQsir, "QSIR"},
        {kQsif, "QSIF"},
        {kRrdTag, "RRDTAG"},
        {kBof, "BOF"},
        {kOleDbConn, "OLEDBCONN"},
        {kWOpt, "WOPT"},
        {kSxViewEx, "SXVIEWEX"},
        {kSxth, "SXTH"},
        {kSxPiEx, "SXPIEX"},
        {kSxVdtEx, "SXVDTEX"},
        {kSxViewEx9, "SXVIEWEX9"},
        {kContinueFrt, "CONTINUEFRT"},
        {kRealTimeData, "REALTIMEDATA"},
        {kChartFrtInfo, "CHARTFRTINFO"},
        {kFrtWrapper, "FRTWRAPPER"},
        {kStartBlock, "STARTBLOCK"},
        {kEndBlock, "ENDBLOCK"},
        {kStartObject, "STARTOBJECT"},
        {kEndObject, "ENDOBJECT"},
        {kCatLab, "CATLAB"},
        {kYMult, "YMULT"},
        {kSxViewLink, "SXVIEWLINK"},
        {kPivotChartBits, "PIVOTCHARTBITS"},
        {kFrtFontList, "FRTFONTLIST"},
        {kSheetExt, "SHEETEXT"},
        {kBookExt, "BOOKEXT"},
        {kCrErr, "CRERR"},
        {kHfPicture, "HFPICTURE"},
        {kFeatHdr, "FEATHDR"},
        {kFeat, "FEAT"},
        {kDataLabExt, "DATALABEXT"},
        {kDataLabExtContents, "DATALABEXTCONTENTS"},
        {kCellWatch, "CELLWATCH"},
        {kFeatHdr11, "FEATHDR11"},
        {kFeature11, "FEATURE11"},
        {kDropDownObjIds, "DROPDOWNOBJIDS"},
        {kContinueFrt11, "CONTINUEFRT11"},
        {kDConn, "DCONN"},
        {kList12, "LIST12"},
        {kFeature12, "FEATURE12"},
        {kCondFmt12, "CONDFMT12"},
        {kCf12, "CF12"},
        {kCfEx, "CFEX"},
        {kXfCrc, "XFCRC"},
        {kXfExt, "XFEXT"},
        {kAutoFilter12, "AUTOFILTER12"},
        {kContinueFrt12, "CONTINUEFRT12"},
        {kMdtInfo, "MDTINFO"},
        {kMdxStr, "MDXSTR"},
        {kMdxTuple, "MDXTUPLE"},
        {kMdxSet, "MDXSET"},
        {kMdxProp, "MDXPROP"},
        {kMdxKpi, "MDXKPI"},
        {kMdb, "MDB"},
        {kPlv, "PLV"},
        {kCompat12, "COMPAT12"},
        {kDxf, "DXF"},
        {kTableStyles, "TABLESTYLES"},
        {kTableStyle, "TABLESTYLE"},
        {kTableStyleElement, "TABLESTYLEELEMENT"},
        {kStyleExt, "STYLEEXT"},
        {kNamePublish, "NAMEPUBLISH"},
        {kNameCmt, "NAMECMT"},
        {kSortData, "SORTDATA"},
        {kTheme, "THEME"},
        {kGuidTypeLib, "GUIDTYPELIB"},
        {kFnGrp12, "FNGRP12"},
        {kNameFnGrp12, "NAMEFNGRP12"},
        {kMtrSettings, "MTRSETTINGS"},
        {kCompressPictures, "COMPRESSPICTURES"},
        {kHeaderFooter, "HEADERFOOTER"},
        {kCrtLayout12, "CRTLAYOUT12"},
        {kCrtMlFrt, "CRTMLFRT"},
        {kCrtMlFrtContinue, "CRTMLFRTCONTINUE"},
        {kForceFullCalculation, "FORCEFULLCALCULATION"},
        {kShapePropsStream, "SHAPEPROPSSTREAM"},
        {kTextPropsStream, "TEXTPROPSSTREAM"},
        {kRichTextStream, "RICHTEXTSTREAM"},
        {kCrtLayout12A, "CRTLAYOUT12A"},
        {kUnits, "UNITS"},
        {kChart, "CHART"},
        {kSeries, "SERIES"},
        {kDataFormat, "DATAFORMAT"},
        {kLineFormat, "LINEFORMAT"},
        {kMarkerFormat, "MARKERFORMAT"},
        {kAreaFormat, "AREAFORMAT"},
        {kPieFormat, "PIEFORMAT"},
        {kAttachedLabel, "ATTACHEDLABEL"},
        {kSeriesText, "SERIESTEXT"},
        {kChartFormat, "CHARTFORMAT"},
        {kLegend, "LEGEND"},
        {kSeriesList, "SERIESLIST"},
        {kBar, "BAR"},
        {kLine, "LINE"},
        {kPie, "PIE"},
        {kArea, "AREA"},
        {kScatter, "SCATTER"},
        {kChartLine, "CHARTLINE"},
        {kAxis, "AXIS"},
        {kTick, "TICK"},
        {kValueRange, "VALUERANGE"},
        {kCatSerRange, "CATSERRANGE"},
        {kAxisLine, "AXISLINE"},
        {kCrtLink, "CRTLINK"},
        {kDefaultText, "DEFAULTTEXT"},
        {kText, "TEXT"},
        {kFontX, "FONTX"},
        {kObjectLink, "OBJECTLINK"},
        {kFrame, "FRAME"},
        {kBegin, "BEGIN"},
        {kEnd, "END"},
        {kPlotArea, "PLOTAREA"},
        {kChart3d, "CHART3D"},
        {kPicF, "PICF"},
        {kDropBar, "DROPBAR"},
        {kRadar, "RADAR"},
        {kSurf, "SURF"},
        {kRadarArea, "RADARAREA"},
        {kAxisParent, "AXISPARENT"},
        {kLegendException, "LEGENDEXCEPTION"},
        {kShtProps, "SHTPROPS"},
        {kSerToCrt, "SERTOCRT"},
        {kAxesUsed, "AXESUSED"},
        {kSbaseRef, "SBASEREF"},
        {kSerParent, "SERPARENT"},
        {kSerAuxTrend, "SERAUXTREND"},
        {kIfmtRecord, "IFMTRECORD"},
        {kPos, "POS"},
        {kAlRuns, "ALRUNS"},
        {kBrai, "BRAI"},
        {kSerAuxErrBar, "SERAUXERRBAR"},
        {kClrtClient, "CLRTCLIENT"},
        {kSerFmt, "SERFMT"},
        {kChart3DBarShape, "CHART3DBARSHAPE"},
        {kFbi, "FBI"},
        {kBopPop, "BOPPOP"},
        {kAxcExt, "AXCEXT"},
        {kDat, "DAT"},
        {kPlotGrowth, "PLOTGROWTH"},
        {kSIIndex, "SIINDEX"},
        {kGelFrame, "GELFRAME"},
        {kBopPopCustom, "BOPPOPCUSTOM"},
        {kFbi2, "FBI2"},
    };
    const auto it = names.find(id);
    if (it != names.end())
        return it->second;
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%04X", unsigned(id));
    return hex;
}

std::size_t Stream::fixOffsets()
{
    std::size_t left = 0;
    for (const Fixup& f : fixups_) {
        if (labels_[f.label] == kUnplaced)
            ++left;
        else
            patch32(f.at, std::uint32_t(labels_[f.label]));
    }
    return left;
}

namespace encode {

void Bof(Stream& out, SubstreamType type)
{
    const auto at = out.begin(kBof);
    out.u16(0x0600);   // BIFF8
    out.u16(type);
    out.u16(0x0DBB);   // build and year of the application that wrote it
    out.u16(0x07CC);
    out.u32(0x00000000);
    out.u32(0x00000006);   // lowest BIFF version that can read everything here
    out.end(at);
}

void WriteAccess(Stream& out, std::u16string_view user)
{
    // Excel pads the user name with spaces to a fixed 112 bytes.
    const auto at = out.begin(kWriteAccess);
    UnicodeString(out, user, false);
    while (out.pos() - at < 112)
        out.u8(' ');
    out.end(at);
}

void TabId(Stream& out, std::size_t sheets)
{
    const auto at = out.begin(kTabId);
    for (std::size_t i = 0; i < sheets; ++i)
        out.u16(std::uint16_t(i + 1));
    out.end(at);
}

void Window1(Stream& out)
{
    const auto at = out.begin(kWindow1);
    out.u16(0x0168);
    out.u16(0x001E);
    out.u16(0x3A5C);
    out.u16(0x2328);
    out.u16(0x0038);   // horizontal scroll bar, vertical scroll bar, sheet tabs
    out.u16(0);        // first sheet active
    out.u16(0);
    out.u16(1);        // one sheet selected
    out.u16(0x0258);
    out.end(at);
}

void Font(Stream& out, std::uint16_t heightTwips, std::uint16_t weight, std::u16string_view name)
{
    const auto at = out.begin(kFont);
    out.u16(heightTwips);
    out.u16(0);
    out.u16(0x7FFF);   // automatic colour
    out.u16(weight);
    out.u16(0);
    out.u8(0);
    out.u8(0);
    out.u8(0);
    out.u8(0);
    UnicodeString(out, name, true);
    out.end(at);
}

void Format(Stream& out, std::uint16_t id, std::u16string_view code)
{
    const auto at = out.begin(kFormat);
    out.u16(id);
    UnicodeString(out, code, false);
    out.end(at);
}

void Xf(Stream& out, std::uint16_t font, std::uint16_t format, bool style, std::uint8_t used)
{
    const auto at = out.begin(kXf);
    out.u16(font);
    out.u16(format);
    out.u16(style ? 0xFFF5 : 0x0001);   // locked; a style XF has no parent
    out.u8(0x20);                       // bottom aligned
    out.u8(0);
    out.u8(0);
    out.u8(used);
    out.u32(0);                         // no borders
    out.u32(0);
    out.u16(0x20C0);                    // automatic pattern colours
    out.end(at);
}

void BuiltinStyle(Stream& out, std::uint16_t xf, std::uint8_t style)
{
    const auto at = out.begin(kStyle);
    out.u16(std::uint16_t(0x8000 | xf));
    out.u8(style);
    out.u8(0xFF);   // no outline level
    out.end(at);
}

void BoundSheet(Stream& out, Stream::Label bof, SheetType type, std::u16string_view name)
{
    const auto at = out.begin(kBoundSheet);
    out.offset32(bof);
    out.u8(0);   // visible
    out.u8(type);
    UnicodeString(out, name, true);
    out.end(at);
}

void Country(Stream& out, std::uint16_t defaults, std::uint16_t current)
{
    const auto at = out.begin(kCountry);
    out.u16(defaults);
    out.u16(current);
    out.end(at);
}

SstRecords::SstRecords(Stream& out, std::uint32_t total, std::uint32_t unique)
    : out_(out), rec_(out.begin(kSst)), perBucket_(PerBucket(unique))
{
    out.u32(total);
    out.u32(unique);
}

SstRecords::SstRecords(Stream& out, std::size_t bodyStart, std::uint32_t strings, std::uint32_t unique)
    : out_(out), rec_(bodyStart), perBucket_(PerBucket(unique)), count_(strings)
{
}

void ExtSst(Stream& out, std::uint16_t perBucket, std::span<const SstRecords::Bucket> buckets)
{
    const auto at = out.begin(kExtSst);
    out.u16(perBucket);
    for (const SstRecords::Bucket& b : buckets) {
        out.u32(b.streamPos);
        out.u16(b.inRecord);
        out.u16(0);
    }
    out.end(at);
}

void Index(Stream& out, std::uint32_t firstRow, std::uint32_t lastRow, Stream::Label defColWidth,
           std::span<const Stream::Label> dbCells)
{
    const auto at = out.begin(kIndex);
    out.u32(0);
    out.u32(firstRow);
    out.u32(lastRow);
    out.offset32(defColWidth);
    for (Stream::Label l : dbCells)
        out.offset32(l);
    out.end(at);
}

void Delta(Stream& out, double change)
{
    const auto at = out.begin(kDelta);
    out.f64(change);
    out.end(at);
}

void Guts(Stream& out)
{
    const auto at = out.begin(kGuts);
    out.u32(0);   // no outline symbols
    out.u32(0);
    out.end(at);
}

void DefaultRowHeight(Stream& out, std::uint16_t flags, std::uint16_t twips)
{
    const auto at = out.begin(kDefaultRowHeight);
    out.u16(flags);
    out.u16(twips);
    out.end(at);
}

void Setup(Stream& out)
{
    const auto at = out.begin(kSetup);
    out.u16(9);        // A4
    out.u16(100);      // scale
    out.u16(1);        // first page number
    out.u16(1);        // fit to one page wide
    out.u16(1);        // and one page tall
    out.u16(0x0002);   // portrait
    out.u16(300);      // dpi
    out.u16(300);
    out.f64(0.5);      // header and footer margins, inches
    out.f64(0.5);
    out.u16(1);        // copies
    out.end(at);
}

void Dimensions(Stream& out, std::uint32_t firstRow, std::uint32_t lastRow, std::uint16_t firstCol,
                std::uint16_t lastCol)
{
    const auto at = out.begin(kDimensions);
    out.u32(firstRow);
    out.u32(lastRow);
    out.u16(firstCol);
    out.u16(lastCol);
    out.u16(0);
    out.end(at);
}

void DbCell(Stream& out, std::size_t firstRow, std::span<const std::uint16_t> offsets)
{
    const auto at = out.begin(kDbCell);
    out.u32(std::uint32_t(at - 4 - firstRow));
    for (std::uint16_t o : offsets)
        out.u16(o);
    out.end(at);
}

void Window2(Stream& out, bool selected)
{
    const auto at = out.begin(kWindow2);
    out.u16(selected ? 0x06B6 : 0x00B6);   // grid, headers, zeros, outline; selected: also selected and shown
    out.u16(0);
    out.u16(0);
    out.u16(0x40);
    out.u16(0);
    out.u16(0);
    out.u16(0);
    out.u32(0);
    out.end(at);
}

void Blank(Stream& out, std::uint16_t row, std::uint16_t col, std::uint16_t xf)
{
    const auto at = out.begin(kBlank);
    out.u16(row);
    out.u16(col);
    out.u16(xf);
    out.end(at);
}

void Rk(Stream& out, std::uint16_t row, std::uint16_t col, std::uint16_t xf, std::uint32_t rk)
{
    const auto at = out.begin(kRk);
    out.u16(row);
    out.u16(col);
    out.u16(xf);
    out.u32(rk);
    out.end(at);
}

void MulRk(Stream& out, std::uint16_t row, std::uint16_t firstCol,
           std::span<const std::pair<std::uint16_t, std::uint32_t>> cells)
{
    const auto at = out.begin(kMulRk);
    out.u16(row);
    out.u16(firstCol);
    for (const auto& [xf, rk] : cells) {
        out.u16(xf);
        out.u32(rk);
    }
    out.u16(std::uint16_t(firstCol + cells.size() - 1));
    out.end(at);
}

void MulBlank(Stream& out, std::uint16_t row, std::uint16_t firstCol, std::span<const std::uint16_t> xfs)
{
    const auto at = out.begin(kMulBlank);
    out.u16(row);
    out.u16(firstCol);
    for (std::uint16_t xf : xfs)
        out.u16(xf);
    out.u16(std::uint16_t(firstCol + xfs.size() - 1));
    out.end(at);
}

}  // namespace encode

}  // namespace xl::xls::biff

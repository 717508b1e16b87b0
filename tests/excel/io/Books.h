#pragma once
// Test helpers: temporary folders, workbooks made by xlwt/openpyxl, and what an
// independent reader (xlrd/openpyxl) sees in a workbook.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace books {

namespace fs = std::filesystem;

inline std::string Fixture(const std::string& name)
{
    return std::string(KALVERO_FIXTURES) + "/" + name;
}

// A fresh folder removed again at the end of the test.
class TempDir {
public:
    TempDir()
    {
        std::string pattern = (fs::temp_directory_path() / "kalvero-io-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempDir()
    {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string File(const std::string& name) const { return (path_ / name).string(); }
    const fs::path& Path() const { return path_; }

private:
    fs::path path_;
};

inline std::string Quote(const std::string& s)
{
    std::string q = "'";
    for (char c : s) {
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
}

// Runs a shell command; returns its standard output, fails the test on a non-zero exit.
inline std::string Run(const std::string& command, int* status = nullptr)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        ADD_FAILURE() << "cannot run " << command;
        return out;
    }
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0)
        out.append(buf, n);
    const int rc = pclose(pipe);
    if (status)
        *status = rc;
    else if (rc != 0)
        ADD_FAILURE() << "command failed (" << rc << "): " << command << "\n" << out;
    return out;
}

inline std::string Script()
{
    return std::string(KALVERO_SOURCE_DIR) + "/tests/excel/io/books.py";
}

// Writes a workbook with xlwt (name ending in .xls) or openpyxl (.xlsx).
// `sheetsJson`: [{"name": ..., "cells": [[row, col, value], ...]}, ...], rows and columns from 0.
inline void Make(const std::string& path, const std::string& sheetsJson)
{
    Run("/usr/bin/python3 " + Quote(Script()) + " make " + Quote(path) + " " + Quote(sheetsJson));
}

// One column of numbers from row 0 down, "null" for a blank cell.
inline std::string ColumnJson(const std::string& sheet, int col, const std::vector<std::string>& values)
{
    std::string cells;
    for (std::size_t r = 0; r < values.size(); ++r) {
        if (values[r] == "null")
            continue;
        if (!cells.empty())
            cells += ",";
        cells += "[" + std::to_string(r) + "," + std::to_string(col) + "," + values[r] + "]";
    }
    return "[{\"name\":\"" + sheet + "\",\"cells\":[" + cells + "]}]";
}

// What an independent reader sees: sheet names in order, and per sheet the
// non-empty cells (row, col from 0) as tagged texts ("n:12", "s:text", "b:1", ...).
struct Seen {
    std::vector<std::string> names;
    std::vector<std::map<std::pair<int, int>, std::string>> cells;
};

inline Seen Dump(const std::string& path)
{
    Seen seen;
    std::istringstream in(Run("/usr/bin/python3 " + Quote(Script()) + " dump " + Quote(path)));
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("sheet\t", 0) == 0) {
            seen.names.push_back(line.substr(6));
            seen.cells.emplace_back();
            continue;
        }
        const auto t1 = line.find('\t');
        const auto t2 = line.find('\t', t1 + 1);
        if (t1 == std::string::npos || t2 == std::string::npos || seen.cells.empty())
            continue;
        seen.cells.back()[{std::stoi(line.substr(0, t1)), std::stoi(line.substr(t1 + 1, t2 - t1 - 1))}] =
            line.substr(t2 + 1);
    }
    return seen;
}

inline std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline bool HaveSoffice()
{
    return std::system("command -v soffice >/dev/null 2>&1") == 0;
}

}  // namespace books

// ---------------------------------------------------------------------------
// A clean spreadsheet application state for every test, and the event hooks
// counted.

#include "UExcelDoc.h"
#include "UExcelUtil.h"

namespace books {

class ExcelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ExcelApp.reset();
        ExcelStarted = false;
        ExcelConnected = false;
        CurrentRange = std::make_shared<TExcelUClass>();
        CurrentDoc = std::make_shared<TExcelDoc>();
        ExcelEvents::SetYield([this] { ++yields; });
        ExcelEvents::SetBusyCursor([this](bool busy) { cursor.push_back(busy); });
    }
    void TearDown() override
    {
        ExcelEvents::SetYield({});
        ExcelEvents::SetBusyCursor({});
        if (ExcelApp)
            ExcelApp->Quit();
        ExcelApp.reset();
        if (auto running = xl::app::RunningApplication())
            running->Quit();
    }

    // True when no workbook is open any more (the instance may have quit).
    static bool NothingOpen()
    {
        auto app = xl::app::RunningApplication();
        return !app || app->Workbooks().Count() == 0;
    }

    int yields = 0;
    std::vector<bool> cursor;
};

}  // namespace books

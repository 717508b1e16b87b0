#pragma once
// Small helpers the engine tests share: a scratch folder and raw scrambling.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace testsupport {

// A fresh folder under the system's temporary directory, removed afterwards.
class TempDir {
public:
    TempDir()
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = "kalvero_engine_";
        if (info)
            name += std::string(info->test_suite_name()) + "_" + info->name();
        for (auto& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_')
                c = '_';
        path_ = std::filesystem::temp_directory_path() / name;
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TempDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string Path() const { return path_.string() + "/"; }
    std::string File(const std::string& name) const { return (path_ / name).string(); }

    std::string Write(const std::string& name, std::string_view bytes) const
    {
        const std::string file = File(name);
        std::ofstream out(file, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return file;
    }

private:
    std::filesystem::path path_;
};

inline std::string ReadFile(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every byte lowered by `shift`, nothing else: the body of a scrambled text
// written by hand, so the reader is tested without the encoder.
inline std::string Lower(std::string_view plain, int shift = 8)
{
    std::string out;
    for (const char c : plain)
        out += static_cast<char>(static_cast<unsigned char>(c) - shift);
    return out;
}

// One catalogue record.
inline std::string Record(const std::string& name, const std::string& prefix,
                          const std::string& city, const std::string& lb, const std::string& ub)
{
    return "<P><Name>" + name + "</Name><FedPNum>" + prefix + "</FedPNum><City>" + city +
           "</City><UB>" + ub + "</UB><LB>" + lb + "</LB></P>\n";
}

inline std::string Catalogue(const std::string& records)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Root>\n<Providers>\n" + records +
           "</Providers>\n</Root>\n";
}

} // namespace testsupport

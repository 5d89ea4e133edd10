// A test fixture for the archive reader's tests: a fresh folder for each test, and writers of
// files and .fs/.fi/.fl sets into it.
#pragma once

#include "demo_archive.h"
#include "field_fixtures.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

class TArchiveFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        Dir = std::filesystem::temp_directory_path() / ("vellum_" + std::string(test->test_suite_name()) + "_" +
                                                        std::to_string(::getpid()) + "_" + test->name());
        std::filesystem::remove_all(Dir);
        std::filesystem::create_directories(Dir);
    }
    void TearDown() override { std::filesystem::remove_all(Dir); }

    std::string Write(const std::string& Name, const fixtures::Bytes& Data)
    {
        const std::string path = (Dir / Name).string();
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(Data.data()),
                                                    static_cast<std::streamsize>(Data.size()));
        return path;
    }

    // Writes Set as NAME.fs/.fi/.fl and returns the .fs's path.
    std::string WriteSet(const TArchiveSet& Set, const std::string& Name = "field")
    {
        Write(Name + ".fi", Set.Fi);
        Write(Name + ".fl", Set.Fl);
        return Write(Name + ".fs", Set.Fs);
    }

    std::filesystem::path Dir;
};

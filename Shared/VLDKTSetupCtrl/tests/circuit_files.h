#pragma once
// Circuit files the KHOSelect tests write with the device control library.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "KTco.h"

namespace vld::setup::testing {

// A compiled circuit whose notes are the given text.
inline void WriteCircuit(const std::filesystem::path& path, const std::string& notes) {
    std::filesystem::create_directories(path.parent_path());
    CKTco kt;
    std::vector<char> memo(notes.begin(), notes.end());
    memo.push_back('\0');
    kt.AddMemo(memo.data());
    std::string name = path.string();
    ASSERT_NE(kt.SaveFile(name.data()), 0) << name;
}

}  // namespace vld::setup::testing

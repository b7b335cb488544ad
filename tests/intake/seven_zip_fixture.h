// 7z archives made at test time by the 7zz tool.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

// Packs `files` (relative path with '/' -> content) into a new 7z archive at
// `archive`, with 7zz's extra `options` (e.g. "-ms=on -m0=lzma2"). Fails the
// test when 7zz does.
void make_7z(const std::filesystem::path& archive, const std::vector<std::pair<std::string, std::string>>& files,
             const std::string& options = "");

// The entry names in the order 7zz itself lists them.
std::vector<std::string> names_listed_by_7zz(const std::filesystem::path& archive);

#pragma once
// What every part of the contract generator shares: reading the tables,
// stopping with a message, and writing names and literals. A build tool: it
// runs before the platform library exists, so it reads JSON with nlohmann
// directly.
#include <filesystem>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

namespace gen {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// Each generated file's path and its whole text.
using Outputs = std::map<fs::path, std::string>;

[[noreturn]] void stop(const std::string& message);

// The file's bytes; empty when it cannot be read.
std::string read_text(const fs::path& path);
Json read_json(const fs::path& path);

// The texts are ASCII; a JSON string literal is a valid C++ and TypeScript literal for them.
std::string literal(const std::string& text);

// The first line of every generated file.
std::string banner(const std::string& source);

// "a-b" and "a.b" to "a_b".
std::string snake_case(const std::string& kebab);
// "minBlockX" to "min_block_x".
std::string snake_from_camel(const std::string& camel);
// "min_block_x" to "MinBlockX".
std::string pascal_from_snake(const std::string& snake);

}  // namespace gen

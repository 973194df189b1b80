// embed_page: turns a folder of page files and a 32 x 32 PNG into a C++
// source that the program compiles in. Every file of the folder becomes one
// Brotli-compressed entry of a PageFileTable, keyed by "/" and its path
// relative to the folder; the PNG becomes the raw RGBA default window icon.
//
//   embed_page --dir DIR --icon PNG --namespace NS --out-header H --out-source CPP

#include "manifest/page_files.h"

#include <brotli/encode.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A failure that ends the tool with its message.
struct ToolError {
    std::string message;
};

struct Options {
    fs::path dir;
    fs::path icon;
    std::string name_space;
    fs::path out_header;
    fs::path out_source;
};

struct EmbeddedFile {
    std::string key;
    std::vector<std::uint8_t> compressed;
};

constexpr char kUsage[] = "usage: embed_page --dir DIR --icon PNG --namespace NS --out-header H --out-source CPP";

bool is_identifier(std::string_view text)
{
    if (text.empty() || (text[0] >= '0' && text[0] <= '9'))
        return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    });
}

Options parse_options(int argc, char** argv)
{
    std::map<std::string, std::string> values;
    for (int i = 1; i < argc; i += 2) {
        std::string flag = argv[i];
        if (flag != "--dir" && flag != "--icon" && flag != "--namespace" && flag != "--out-header" && flag != "--out-source")
            throw ToolError { "unknown argument \"" + flag + "\"\n" + kUsage };
        if (i + 1 >= argc)
            throw ToolError { flag + " needs a value\n" + kUsage };
        values[flag] = argv[i + 1];
    }
    for (const char* flag : { "--dir", "--icon", "--namespace", "--out-header", "--out-source" }) {
        if (values[flag].empty())
            throw ToolError { std::string(flag) + " is missing\n" + kUsage };
    }
    if (!is_identifier(values["--namespace"]))
        throw ToolError { "namespace \"" + values["--namespace"] + "\" is not a C++ identifier" };
    return Options { values["--dir"], values["--icon"], values["--namespace"], values["--out-header"], values["--out-source"] };
}

std::vector<std::uint8_t> read_bytes(const fs::path& path)
{
    std::error_code error;
    auto size = fs::file_size(path, error);
    if (error)
        throw ToolError { "cannot read " + path.string() + ": " + error.message() };
    if (size > brindlewick::kMaxPageFileBytes)
        throw ToolError { path.string() + " is larger than the " + std::to_string(brindlewick::kMaxPageFileBytes) + " bytes a page file may have" };
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> bytes(size);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size)))
        throw ToolError { "cannot read " + path.string() };
    return bytes;
}

std::vector<std::uint8_t> compress(const std::vector<std::uint8_t>& input, const fs::path& path)
{
    std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(input.size()));
    std::size_t size = out.size();
    if (out.empty()
        || !BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
            input.size(), input.data(), &size, out.data()))
        throw ToolError { "Brotli compression of " + path.string() + " failed" };
    out.resize(size);
    return out;
}

std::vector<EmbeddedFile> collect_files(const fs::path& dir)
{
    std::error_code error;
    if (!fs::is_directory(dir, error))
        throw ToolError { "page folder " + dir.string() + " does not exist or is not a folder" };

    std::vector<EmbeddedFile> files;
    fs::recursive_directory_iterator it(dir, error);
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (!it->is_regular_file(error))
            continue;
        fs::path relative = it->path().lexically_relative(dir);
        files.push_back(EmbeddedFile { "/" + relative.generic_string(), compress(read_bytes(it->path()), it->path()) });
    }
    if (error)
        throw ToolError { "cannot list " + dir.string() + ": " + error.message() };
    if (files.empty())
        throw ToolError { "page folder " + dir.string() + " holds no files" };
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.key < b.key; });
    return files;
}

std::vector<std::uint8_t> decode_icon(const fs::path& path)
{
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        throw ToolError { "cannot read icon " + path.string() + ": " + image.message };
    if (image.width != brindlewick::kIconSide || image.height != brindlewick::kIconSide) {
        std::string size = std::to_string(image.width) + " x " + std::to_string(image.height);
        png_image_free(&image);
        throw ToolError { "icon " + path.string() + " is " + size + " pixels; it must be 32 x 32" };
    }
    // 8-bit RGBA without premultiplication, rows top to bottom, whatever the
    // PNG's own colour type and depth.
    image.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (pixels.size() != brindlewick::kIconBytes || !png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        png_image_free(&image);
        throw ToolError { "cannot decode icon " + path.string() + ": " + image.message };
    }
    return pixels;
}

// A C++ string literal for `text`; everything but plain characters is
// written as an octal escape, which cannot run into the next character.
std::string string_literal(std::string_view text)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
            || std::string_view("/._-+~@ ").find(static_cast<char>(c)) != std::string_view::npos;
        if (plain) {
            out += static_cast<char>(c);
        } else {
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\%03o", c);
            out += escape;
        }
    }
    return out + "\"";
}

void write_bytes(std::ostream& out, const std::vector<std::uint8_t>& bytes)
{
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        char hex[6];
        std::snprintf(hex, sizeof hex, "0x%02x,", bytes[i]);
        out << (i % 16 == 0 ? "\n    " : "") << hex;
    }
    out << "\n";
}

std::string header_text(const Options& options)
{
    std::ostringstream out;
    out << "// Generated by embed_page. Do not edit.\n"
        << "#pragma once\n\n"
        << "#include \"manifest/page_files.h\"\n\n"
        << "#include <array>\n"
        << "#include <cstdint>\n\n"
        << "namespace brindlewick::" << options.name_space << " {\n\n"
        << "extern const PageFileTable page_files;\n"
        << "extern const std::array<std::uint8_t, kIconBytes> default_window_icon;\n\n"
        << "}\n";
    return out.str();
}

std::string source_text(const Options& options, const std::vector<EmbeddedFile>& files, const std::vector<std::uint8_t>& icon)
{
    std::ostringstream out;
    out << "// Generated by embed_page. Do not edit.\n"
        << "#include \"" << options.out_header.filename().string() << "\"\n\n"
        << "namespace brindlewick::" << options.name_space << " {\n\n"
        << "namespace {\n\n";
    for (std::size_t i = 0; i < files.size(); ++i) {
        out << "// " << string_literal(files[i].key) << "\n"
            << "constexpr std::uint8_t kFile" << i << "[] = {";
        write_bytes(out, files[i].compressed);
        out << "};\n\n";
    }
    out << "constexpr PageFile kFiles[] = {\n";
    for (std::size_t i = 0; i < files.size(); ++i)
        out << "    { " << string_literal(files[i].key) << ", kFile" << i << " },\n";
    out << "};\n\n"
        << "}\n\n"
        << "const PageFileTable page_files { kFiles };\n\n"
        << "const std::array<std::uint8_t, kIconBytes> default_window_icon = {";
    write_bytes(out, icon);
    out << "};\n\n"
        << "}\n";
    return out.str();
}

// Writes next to `path` and renames over it, so that an interrupted build
// never leaves a half-written file behind.
void write_atomically(const fs::path& path, const std::string& text)
{
    std::error_code error;
    if (path.has_parent_path())
        fs::create_directories(path.parent_path(), error);
    fs::path temporary = path;
    temporary += ".tmp" + std::to_string(getpid());
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        out.close();
        if (!out) {
            fs::remove(temporary, error);
            throw ToolError { "cannot write " + temporary.string() };
        }
    }
    fs::rename(temporary, path, error);
    if (error) {
        fs::remove(temporary, error);
        throw ToolError { "cannot write " + path.string() + ": " + error.message() };
    }
}

}

int main(int argc, char** argv)
{
    try {
        Options options = parse_options(argc, argv);
        std::vector<EmbeddedFile> files = collect_files(options.dir);
        std::vector<std::uint8_t> icon = decode_icon(options.icon);
        write_atomically(options.out_header, header_text(options));
        write_atomically(options.out_source, source_text(options, files, icon));
        return 0;
    } catch (const ToolError& error) {
        std::cerr << "embed_page: " << error.message << "\n";
    } catch (const std::exception& error) {
        std::cerr << "embed_page: " << error.what() << "\n";
    }
    return 1;
}

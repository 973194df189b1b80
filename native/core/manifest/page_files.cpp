/*
 * Answers a request path from the embedded page files: a few keys are tried in turn, the table
 * searches its entries one by one, and the match is decompressed afresh. Missing and damaged
 * entries both come back as nullopt, so a damaged one sends the request on to the next key and,
 * after the last, to the 404.
 */
#include "manifest/page_files.h"

#include <brotli/decode.h>

#include <array>
#include <memory>

namespace brindlewick {

namespace {

struct DecoderDeleter {
    void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

std::optional<std::string> decompress(std::span<const std::uint8_t> compressed)
{
    std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
    if (!decoder)
        return std::nullopt;

    std::string out;
    const std::uint8_t* next_in = compressed.data();
    std::size_t available_in = compressed.size();
    std::array<std::uint8_t, 64 * 1024> chunk {};
    for (;;) {
        // Only the output side starts over each round. The decoder moves next_in and available_in
        // forward itself, so the next call goes on where this one stopped.
        std::uint8_t* next_out = chunk.data();
        std::size_t available_out = chunk.size();
        BrotliDecoderResult result = BrotliDecoderDecompressStream(
            decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
        // `out` never grows past the limit, so the subtraction below cannot wrap; exactly
        // kMaxPageFileBytes still passes.
        std::size_t produced = chunk.size() - available_out;
        // A damaged entry may claim any size; stop before it takes the memory.
        if (produced > kMaxPageFileBytes - out.size())
            return std::nullopt;
        out.append(reinterpret_cast<const char*>(chunk.data()), produced);

        switch (result) {
        case BROTLI_DECODER_RESULT_SUCCESS:
            // Bytes after the end of the stream mean the entry is not what the
            // build stored.
            if (available_in != 0)
                return std::nullopt;
            return out;
        case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
            continue;
        case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
            // All input was given at once: the stream is cut short.
        case BROTLI_DECODER_RESULT_ERROR:
            return std::nullopt;
        }
    }
}

bool ends_with(std::string_view text, std::string_view suffix)
{
    // The size test must come first: with a shorter text the subtraction would wrap and substr
    // would throw.
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}

std::optional<std::string> PageFileTable::lookup(std::string_view path) const
{
    std::string key;
    if (!path.starts_with('/'))
        key = '/';
    key += path;

    for (const auto& file : m_files) {
        if (file.key == key)
            return decompress(file.compressed);
    }
    return std::nullopt;
}

std::string_view media_type_for(std::string_view key)
{
    // Without a "/", rfind gives npos and adding 1 wraps to 0, which keeps the whole key.
    std::string_view name = key.substr(key.rfind('/') + 1);
    if (ends_with(name, ".js"))
        return "text/javascript";
    if (ends_with(name, ".css"))
        return "text/css";
    return "text/html";
}

ServedFile serve_page_file(const PageFileTable& table, std::string_view path)
{
    // "/docs/" means the folder "/docs", so that its "index.html" is found.
    std::string_view base = path;
    // "/" itself is kept. Its first three keys are "/", "/.html" and "//index.html", so it is
    // normally the last one that answers.
    if (base.size() > 1 && base.ends_with('/'))
        base.remove_suffix(1);

    const std::string candidates[] = {
        std::string(base),
        std::string(base) + ".html",
        std::string(base) + "/index.html",
        "index.html",
    };
    for (const auto& candidate : candidates) {
        // The type follows the key that matched, not the path: a missing "/app.js" that falls back
        // to "index.html" is sent as text/html with status 200.
        if (auto body = table.lookup(candidate))
            return ServedFile { 200, std::string(media_type_for(candidate)), std::move(*body) };
    }
    return ServedFile { 404, "text/plain", "Not found: " + std::string(path) + " (and no index.html to fall back on)" };
}

}

// Any request path gets a file or the plain-text error, never a crash.

#include "manifest/page_files.h"
#include "test_page.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace brindlewick;
    std::string_view path(reinterpret_cast<const char*>(data), size);
    ServedFile served = serve_page_file(test_page::page_files, path);
    if (served.status != 200 || served.body.empty())
        std::abort();
    (void)test_page::page_files.lookup(path);
    return 0;
}

// The firmware file reader with any bytes: no crash, bounded memory, and a
// file it accepts is composed back to the same bytes.
#include "firmwareimage.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::vector<unsigned char> file(data, data + size);
    std::string error;
    const std::optional<skribsys::FirmwareImage> image = skribsys::FirmwareImage::parse(file, &error);
    if (!image) {
        if (error.empty())
            std::abort();  // a refusal always says why
        return 0;
    }
    const struct_SKRIB_FLASHLOAD_CODE code = image->descriptor();
    const std::vector<unsigned char> again = skribsys::FirmwareImage::compose(
        image->family(), {code.bootCode, code.bootCode + code.bootCodeSize}, {code.copy1, code.copy1 + code.copy1Size},
        {code.copy2, code.copy2 + code.copy2Size}, code.lastBlockWord, code.layoutWord, code.copy2LayoutWord,
        code.flashHeader, image->firmwareVersion());
    if (again != file)
        std::abort();
    return 0;
}

/*
 * Walks descriptors 0, 1 and 2 in order and opens NUL where _get_osfhandle returns -1, for reading
 * on 0 and for writing on the others.
 */
#include "io/standard_descriptors.hpp"

#include <fcntl.h>
#include <io.h>

namespace brimlet::harness {

void open_missing_standard_descriptors() noexcept {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::_get_osfhandle(fd) != -1) continue;
        const int opened = ::_open("NUL", fd == 0 ? _O_RDONLY : _O_WRONLY);
        if (opened >= 0 && opened != fd) {
            ::_dup2(opened, fd);
            ::_close(opened);
        }
    }
}

}  // namespace brimlet::harness

/*
 * Picks an ERROR packet's code by the failure's runtime type, not its text.
 */
#include "tftp/TftpErrors.h"

namespace tftp
{

TftpErrorCode errorCodeFor(const std::exception& failure)
{
    if (const auto* tftp = dynamic_cast<const TftpError*>(&failure))
        return tftp->code();
    return TftpErrorCode::NotDefined;
}

} // namespace tftp

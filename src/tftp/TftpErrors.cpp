#include "TftpErrors.h"

TftpErrorCode ErrorCodeFor(const std::exception& failure)
{
    if (const auto* tftp = dynamic_cast<const EIdTFTPException*>(&failure))
        return tftp->ErrorCode();
    return TftpErrorCode::NotDefined;
}

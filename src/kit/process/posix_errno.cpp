// The DOS error numbers of POSIX errno values.
#include <cerrno>

#include "kit/process/run_end.h"

// The cases named here ignore `writing`: EPIPE gives 101 and EACCES 5 either way. Only an errno
// without a case depends on it, so EIO gives 100 for a read and 101 for a write.
int DosErrorFromErrno(int err, bool writing) {
  switch (err) {
    case 0:
      return kDosOk;
    case ENOENT:
    case ENXIO:
    case ENODEV:
      return kDosFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kDosPathNotFound;
    case EMFILE:
    case ENFILE:
      return kDosTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EEXIST:
    case ENOTEMPTY:
    case EBUSY:
    case ETXTBSY:
      return kDosAccessDenied;
    case EXDEV:
      return kDosNotSameDevice;
    case EROFS:
      return kDosWriteProtected;
    // No room left, or a pipe whose reader has gone.
    case ENOSPC:
    case EFBIG:
    case EDQUOT:
    case EPIPE:
      return kDosWriteFault;
    default:
      return writing ? kDosWriteFault : kDosReadFault;
  }
}

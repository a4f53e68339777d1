// A module's function list as the bridge calls it: never a null entry.
#ifndef OSTREL_FRAME_FUNCTION_LIST_H
#define OSTREL_FRAME_FUNCTION_LIST_H

#include "cryptoki.h"

// The list to call for a module's own list: the module's list itself when
// every entry is set; otherwise a copy of it, kept for the life of the
// process, whose null entries answer CKR_FUNCTION_NOT_SUPPORTED as a module
// without the function would. Null when no copy can be had.
CK_FUNCTION_LIST_PTR checkedFunctionList(CK_FUNCTION_LIST_PTR list);

#endif  // OSTREL_FRAME_FUNCTION_LIST_H

#include "jvm.h"

#include "QHStringFunctions.h"

// The font classes that the interpreter drives, and whether they are present
// in this tree yet. Code that needs them is compiled only when they are;
// until then the interpreter behaves as if every font were missing.
#pragma once

#if __has_include("fonts/GfxFont.h")
#include "fonts/GfxFont.h"
#include "fonts/GfxFontTable.h"
#define ENGINE_HAVE_FONTS 1
#else
#define ENGINE_HAVE_FONTS 0
#endif

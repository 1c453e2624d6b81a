// The classes of neighbouring folders that the interpreter drives, and
// whether each is present in this tree yet. Code that needs one of them is
// compiled only when it is; until then the interpreter behaves as if the
// resource were missing (no pattern, no shading, no font).
#pragma once

#if __has_include("interpreter/GfxPattern.h")
#include "interpreter/GfxPattern.h"
#define ENGINE_HAVE_PATTERNS 1
#else
#define ENGINE_HAVE_PATTERNS 0
#endif

#if __has_include("interpreter/GfxShading.h")
#include "interpreter/GfxShading.h"
#define ENGINE_HAVE_SHADINGS 1
#else
#define ENGINE_HAVE_SHADINGS 0
#endif

#if __has_include("fonts/GfxFont.h")
#include "fonts/GfxFont.h"
#define ENGINE_HAVE_FONTS 1
#else
#define ENGINE_HAVE_FONTS 0
#endif

// The one translation unit that holds the resizer's implementation (Debian's libstb-dev).
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#include <stb/stb_image_resize.h>

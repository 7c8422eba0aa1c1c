// The one place stb_image is compiled; other tests include <stb_image.h> for
// its declarations only.
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

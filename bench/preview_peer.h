#pragma once
/* The C peer of bench/preview_bench.cpp: HarfBuzz shaping and FreeType rasterising. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct preview_peer preview_peer;
preview_peer* preview_peer_open(const char* font_path, int pixel_size, int width, int height);
int preview_peer_repaint(preview_peer* p, const uint16_t* text, int length, int margin, int line_height);
void preview_peer_close(preview_peer* p);

#ifdef __cplusplus
}
#endif

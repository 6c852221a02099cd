/* The peer of the OpenType preview benchmark: a small HarfBuzz and FreeType program in C that does
   what the preview does on each repaint, the plain way: shape a paragraph with the font's default
   features, break it into lines of a width, and rasterise every glyph with FreeType into a grey
   bitmap of the paint box's size. Set up once (font and face), then run per repaint. */
#include "bench/preview_peer.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <harfbuzz/hb-ft.h>
#include <harfbuzz/hb.h>
#include <stdlib.h>
#include <string.h>

struct preview_peer {
  FT_Library library;
  FT_Face face;
  hb_font_t* font;
  hb_buffer_t* buffer;
  unsigned char* pixels;
  int width, height;
};

preview_peer* preview_peer_open(const char* font_path, int pixel_size, int width, int height) {
  preview_peer* p = calloc(1, sizeof *p);
  if (!p || FT_Init_FreeType(&p->library) != 0) return NULL;
  if (FT_New_Face(p->library, font_path, 0, &p->face) != 0) return NULL;
  FT_Set_Pixel_Sizes(p->face, 0, (FT_UInt)pixel_size);
  p->font = hb_ft_font_create_referenced(p->face);
  p->buffer = hb_buffer_create();
  p->width = width;
  p->height = height;
  p->pixels = malloc((size_t)width * (size_t)height);
  return p;
}

/* Shapes, lays out at word starts and draws; answers the number of glyphs drawn. */
int preview_peer_repaint(preview_peer* p, const uint16_t* text, int length, int margin, int line_height) {
  memset(p->pixels, 255, (size_t)p->width * (size_t)p->height);
  hb_buffer_clear_contents(p->buffer);
  hb_buffer_add_utf16(p->buffer, text, length, 0, -1);
  hb_buffer_guess_segment_properties(p->buffer);
  hb_shape(p->font, p->buffer, NULL, 0);
  unsigned count = 0;
  hb_glyph_info_t* info = hb_buffer_get_glyph_infos(p->buffer, &count);
  hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(p->buffer, &count);
  double x = margin, y = margin + line_height;
  int drawn = 0;
  for (unsigned i = 0; i < count; ++i) {
    const double advance = pos[i].x_advance / 64.0;
    if (text[info[i].cluster] == ' ') {
      /* a line break before a word that does not fit */
      double word = 0;
      for (unsigned j = i + 1; j < count && text[info[j].cluster] != ' '; ++j) word += pos[j].x_advance / 64.0;
      if (x + advance + word > p->width - margin) {
        x = margin;
        y += line_height;
        continue;
      }
    }
    if (FT_Load_Glyph(p->face, info[i].codepoint, FT_LOAD_NO_HINTING | FT_LOAD_RENDER) == 0 && y < p->height) {
      const FT_Bitmap* b = &p->face->glyph->bitmap;
      const int left = (int)(x + pos[i].x_offset / 64.0) + p->face->glyph->bitmap_left;
      const int top = (int)(y - pos[i].y_offset / 64.0) - p->face->glyph->bitmap_top;
      for (unsigned r = 0; r < b->rows; ++r) {
        const int yy = top + (int)r;
        if (yy < 0 || yy >= p->height) continue;
        for (unsigned c = 0; c < b->width; ++c) {
          const int xx = left + (int)c;
          if (xx < 0 || xx >= p->width) continue;
          unsigned char* d = &p->pixels[yy * p->width + xx];
          const int v = 255 - b->buffer[r * (unsigned)b->pitch + c];
          if (v < *d) *d = (unsigned char)v;
        }
      }
      ++drawn;
    }
    x += advance;
  }
  return drawn;
}

void preview_peer_close(preview_peer* p) {
  if (!p) return;
  free(p->pixels);
  hb_buffer_destroy(p->buffer);
  hb_font_destroy(p->font);
  FT_Done_Face(p->face);
  FT_Done_FreeType(p->library);
  free(p);
}

#!/usr/bin/python3
"""Draws the default template's pictures: the font-type icons the catalogue's pages show beside
each font (images/ft-*.png, 32 x 32, shown at 16 x 16) and the pages' icon (favicon.ico, 16 and 32
pixels). Run once when the pictures change; the pictures are kept beside this script.

  /usr/bin/python3 app/export/template/make_images.py
"""
import os
from PIL import Image, ImageDraw, ImageFont

HERE = os.path.dirname(os.path.abspath(__file__))
BOLD = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"

# Every name the catalogue gives a font type (htmlgenerator.cpp, TypeIconName): its letters and colour.
TYPES = {
    "ft-tt": ("TT", (0x2E, 0x7D, 0x32)),
    "ft-ot-ttf": ("OT", (0x1F, 0x6F, 0xB5)),
    "ft-ot-cff": ("OT", (0x8E, 0x3B, 0xB0)),
    "ft-ttc": ("TC", (0xC0, 0x6A, 0x00)),
    "ft-ps": ("PS", (0xB0, 0x2A, 0x2A)),
    "ft-unknown": ("?", (0x66, 0x66, 0x66)),
}


def icon(letters, colour, variable, size=32):
    image = Image.new("RGBA", (size, size), (0, 0, 0, 0))
    draw = ImageDraw.Draw(image)
    draw.rounded_rectangle((1, 1, size - 2, size - 2), radius=size // 6, fill=colour + (255,))
    font = ImageFont.truetype(BOLD, size * 13 // 32 if len(letters) > 1 else size * 18 // 32)
    box = draw.textbbox((0, 0), letters, font=font)
    top = size * 0.37 if variable else size * 0.5
    draw.text((size / 2 - (box[0] + box[2]) / 2, top - (box[1] + box[3]) / 2), letters, font=font, fill="white")
    if variable:  # a variable font: a bar of three steps under the letters
        for i, height in enumerate((2, 4, 6)):
            x = size * 0.27 + i * size * 0.17
            draw.rectangle((x, size * 0.86 - height, x + size * 0.12, size * 0.86), fill="white")
    return image


def main():
    os.makedirs(os.path.join(HERE, "images"), exist_ok=True)
    for name, (letters, colour) in TYPES.items():
        for variable in (False, True):
            path = os.path.join(HERE, "images", name + ("-var" if variable else "") + ".png")
            icon(letters, colour, variable).save(path, optimize=True)
    mark = icon("V", (0x28, 0x46, 0x8C), False, 64)
    mark.save(os.path.join(HERE, "favicon.ico"), sizes=[(16, 16), (32, 32)])


if __name__ == "__main__":
    main()

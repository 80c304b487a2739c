"""Reading a screenshot back as text: each 8 x 16 cell is matched against the program's 8 x 8 font
(every font row drawn twice) in its 16-colour palette, independently of the program's code."""

PALETTE = [(0, 0, 0), (0, 0, 128), (0, 128, 0), (0, 128, 128), (128, 0, 0), (96, 0, 96),
           (96, 64, 0), (160, 160, 160), (80, 80, 80), (0, 0, 255), (0, 255, 0), (0, 255, 255),
           (255, 0, 0), (255, 0, 255), (255, 255, 0), (255, 255, 255)]

GLYPH_CHARS = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789.-+&*#/!? "

# Eight row bytes per glyph, in the order of GLYPH_CHARS; bit 7 is the leftmost pixel. "B" and "8"
# share one glyph, so both read as "B".
GLYPH_ROWS = (
    "3078CCFCCCCCCC00", "FCCCCCF8CCCCFC00", "FCCCC0C0C0CCFC00", "F8CCCCCCCCCCF800",
    "FCC0C0F0C0C0FC00", "FCC0C0F0C0C0C000", "FCCCC0DCCCCCFC00", "CCCCCCFCCCCCCC00",
    "7830303030307800", "3C18181818D8F800", "CCD8F0E0F0D8CC00", "C0C0C0C0C0C0FC00",
    "86CEFEF6C6C6C600", "CCCCECFCDCCCCC00", "FCCCCCCCCCCCFC00", "FCCCCCFCC0C0C000",
    "78CCCCCCCCF81C00", "FCCCCCFCF0D8CC00", "FCCCC0FC0CCCFC00", "FC30303030303000",
    "CCCCCCCCCCCCFC00", "CCCCCCCCCCF87000", "C6C6C6F6FECEC600", "CCCCF83078DCCC00",
    "CCCCCCFC30303000", "FC0C183060C0FC00", "00007C0CFCCCFC00", "00C0C0FCCCCCFC00",
    "0000F8C0C0C0F800", "000C0CFCCCCCFC00", "0000FCCCFCC0F800", "003C307C30303000",
    "0000FCCCCCFC0CFC", "C0C0FCCCCCCCCC00", "3000703030307800", "0018001818181878",
    "C0C0C0F8E0F0D800", "7030303030307800", "0000CEFEFED6C600", "0000FCCCCCCCCC00",
    "0000FCCCCCCCFC00", "0000FCCCCCFCC0C0", "0000FCCCCCFC0C0C", "0000FCCCC0C0C000",
    "0000FCC0FC0CFC00", "0030FC3030303C00", "0000CCCCCCCCFC00", "0000CCCCCCF87000",
    "0000C6D6FEFEEE00", "0000DC783078DC00", "0000CCCCCCFC1CF8", "0000FC3870E0FC00",
    "FCCCDCECCCCCFC00", "303070303030FC00", "FCCC0C7CC0C0FC00", "FCCC0C380CCCFC00",
    "0C1C2CCCFE0C0C00", "FCC0FC0C0CCCFC00", "FCCCC0FCCCCCFC00", "FCCC183030303000",
    "FCCCCCF8CCCCFC00", "FCCCCCFC0CCCFC00", "0000000000303000", "000000FC00000000",
    "003030FC30300000", "FCCCFCF0CECCFE00", "C66C38FE386CC600", "6CFE6C6C6CFE6C00",
    "02060C1830604000", "3030303030003000", "7C6C0C1818001800", "0000000000000000",
)

NOT_TEXT = "~"


def _masks():
    masks = {}
    for ch, rows in zip(GLYPH_CHARS, GLYPH_ROWS):
        bits = bytes.fromhex(rows)
        masks[ch] = tuple((bits[k // 2] >> (7 - px)) & 1 for k in range(16) for px in range(8))
    return masks


MASKS = _masks()
_COLOUR = {rgb: i for i, rgb in enumerate(PALETTE)}


def read_cell(picture, row, column):
    """(character, foreground, background) of one text cell. A cell of one colour reads as a
    space with foreground -1; a cell that is no glyph in two palette colours reads as NOT_TEXT."""
    width, _, rgb = picture
    pixels = []
    for k in range(16):
        start = ((row * 16 + k) * width + column * 8) * 3
        line = rgb[start:start + 24]
        pixels += [tuple(line[i:i + 3]) for i in range(0, 24, 3)]
    colours = set(pixels)
    if not colours <= set(_COLOUR):
        return NOT_TEXT, -1, -1
    if len(colours) == 1:
        return " ", -1, _COLOUR[pixels[0]]
    if len(colours) != 2:
        return NOT_TEXT, -1, -1
    for ch, mask in MASKS.items():
        fg = {p for p, m in zip(pixels, mask) if m}
        bg = {p for p, m in zip(pixels, mask) if not m}
        if len(fg) == 1 and len(bg) == 1 and fg != bg:
            return ch, _COLOUR[fg.pop()], _COLOUR[bg.pop()]
    return NOT_TEXT, -1, -1


def read_text(picture, row, column, length):
    """The characters of `length` cells from (row, column), with their colours."""
    cells = [read_cell(picture, row, column + i) for i in range(length)]
    return "".join(c[0] for c in cells), [c[1] for c in cells], [c[2] for c in cells]


def dump(picture):
    return "\n".join(read_text(picture, r, 0, 80)[0] for r in range(25))

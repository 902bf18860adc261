// Text: laying out and drawing a 2 000-character paragraph with wrapping and colour codes in DejaVu
// Sans at 16 pixels, beside a minimal hand-written layout loop over the same glyph table (advances
// and line breaks only) and FreeType rendering the paragraph's glyphs; and building a TrueType atlas
// of the 224 initial characters (kerning pairs included) beside FreeType rasterising them alone, and
// a whole new font (its file read too).
// Headless (SDL_VIDEODRIVER=offscreen); needs fonts-dejavu-core.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "KuBitmapFont.h"
#include "KuImage.h"
#include "KuTextSprite.h"
#include "KuTextureManager.h"
#include "RvMath.h"
#include "headless_graphics.h"

namespace {

const char* const kFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr int kWrap = 420;

// 2 000 characters of words, every seventh word coloured and reset.
const std::string& paragraph() {
    static std::string text = [] {
        const char* words[] = {"harbour", "lantern", "rope", "gull",  "tide",   "keeper", "salt", "mast",
                               "anchor",  "fog",     "dock", "crate", "signal", "ledger", "oar",  "brass"};
        std::string t;
        int n = 0;
        while (utf8Strlen(t.c_str()) < 1990) {
            const std::string w = words[(n * 7 + 3) % 16];
            t += (n % 7 == 3) ? "#{E0A040}" + w + "#{}" : w;
            t += (n % 11 == 10) ? ".\n" : " ";
            n++;
        }
        while (utf8Strlen(t.c_str()) < 2000)
            t += "x";
        t.resize(t.size() - (utf8Strlen(t.c_str()) - 2000));
        return t;
    }();
    return text;
}

KuBitmapFont* font16() {
    static KuBitmapFont* font = [] {
        if (!headlessGraphicsUp()) return static_cast<KuBitmapFont*>(nullptr);
        if (!textureColShaderProgram) textureColShaderProgram = new KuShader(17);
        KuBitmapFont* f = KuBitmapFont::newWithTTFName(KuString::stringWithString(kFontPath), 16, 0, 0);
        if (f) f->scanForNewChars(paragraph().c_str());
        return f;
    }();
    return font;
}

// >>layout

void layoutTansy(benchmark::State& state) {
    KuBitmapFont* font = font16();
    if (!font) {
        state.SkipWithError("no OpenGL context or no DejaVu Sans");
        return;
    }
    VTIStruct vti;
    KuPoint size{0, 0};
    for (auto _ : state) {
        size = font->calculateVtiStruct(&vti, paragraph().c_str(), 1, kWrap, nullptr, KuColor{1, 1, 1, 1});
        benchmark::DoNotOptimize(vti.vertices);
    }
    state.counters["lines"] = size.y / static_cast<float>(font->lineHeight);
    KuVTIStructFree(&vti);
}

// The peer: decode, skip codes, look the glyph up in the same table, advance, break lines at the last
// space that fits, write the pen positions. No alignment, substitutes, kerning, quads or colours.
void layoutPlain(benchmark::State& state) {
    KuBitmapFont* font = font16();
    if (!font) {
        state.SkipWithError("no OpenGL context or no DejaVu Sans");
        return;
    }
    const std::string& text = paragraph();
    std::vector<KuPoint> positions(static_cast<size_t>(utf8Strlen(text.c_str())));
    int lines = 0;
    for (auto _ : state) {
        float x = 0, y = 0;
        int i = 0, lastSpace = -1;
        const char* spaceAt = nullptr;
        lines = 1;
        const char* p = text.c_str();
        while (*p) {
            const char* at = p;
            unsigned code = utf8ToUnicodeAndInc(p);
            if (code == '#' && at[1] == '{') {
                p = at[2] == '}' ? at + 3 : at + 9;
                continue;
            }
            if (code == '\n') {
                x = 0;
                y -= static_cast<float>(font->lineHeight);
                lines++;
                positions[static_cast<size_t>(i++)] = KuPoint{x, y};
                lastSpace = -1;
                continue;
            }
            const CharDef* g = font->glyph(code);
            positions[static_cast<size_t>(i)] = KuPoint{x, y};
            x += g ? static_cast<float>(g->xadvance) : 0;
            if (code == ' ') {
                lastSpace = i;
                spaceAt = p;
            } else if (x > kWrap && lastSpace >= 0) {
                x = 0;
                y -= static_cast<float>(font->lineHeight);
                lines++;
                i = lastSpace + 1;
                p = spaceAt;
                lastSpace = -1;
                continue;
            }
            i++;
        }
        benchmark::DoNotOptimize(positions.data());
    }
    state.counters["lines"] = lines;
}

// >>drawing

void drawTansy(benchmark::State& state) {
    KuBitmapFont* font = font16();
    if (!font) {
        state.SkipWithError("no OpenGL context or no DejaVu Sans");
        return;
    }
    KuTextSprite* sprite = KuTextSprite::newWithBMF(font, KuString::stringWithString(paragraph().c_str()), 1,
                                                    KuColor{1, 1, 1, 1}, kWrap, KuPoint{4, 600});
    auto* target = new KuGraphicsTexture;
    target->initWithSize(KuPoint{512, 640}, true, false);
    KuGraphicsRenderer* r = KuGraphics::SharedObject()->renderer;
    const KuColor clear{0, 0, 0, 1};
    for (auto _ : state) {
        r->runSyncedToDisplay([&] {
            if (!r->beginFrame()) return;
            if (r->beginPass(target, &clear, nullptr, nullptr)) {
                RvMatrix4 o = RvMatrix4Ortho(0, 512, 0, 640, -1, 1);
                for (int k = 0; k < 16; k++)
                    projectionMatrix.m[k] = o.m[k];
                KuMatrixStackReset();
                sprite->render();
                r->endPass();
            }
            r->endFrame();
        });
    }
    KuRelease(sprite);
    KuRelease(target);
    KuAutoreleasePool::drainCurrentPool();
}

// >>FreeType alone

std::vector<unsigned char>& fontBytes() {
    static std::vector<unsigned char> bytes = [] {
        std::ifstream in(kFontPath, std::ios::binary);
        return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), {});
    }();
    return bytes;
}

// Renders every character of the paragraph (codes skipped) once.
void rasterParagraph(benchmark::State& state) {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    if (fontBytes().empty() || FT_Init_FreeType(&library) != 0 ||
        FT_New_Memory_Face(library, fontBytes().data(), static_cast<FT_Long>(fontBytes().size()), 0, &face) !=
            0) {
        state.SkipWithError("no DejaVu Sans");
        return;
    }
    FT_Set_Char_Size(face, 0, 16 * 64, 0, 0);
    const std::string& text = paragraph();
    for (auto _ : state) {
        const char* p = text.c_str();
        while (*p) {
            const char* at = p;
            unsigned code = utf8ToUnicodeAndInc(p);
            if (code == '#' && at[1] == '{') {
                p = at[2] == '}' ? at + 3 : at + 9;
                continue;
            }
            FT_Load_Glyph(face, FT_Get_Char_Index(face, code), FT_LOAD_DEFAULT);
            FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL);
            benchmark::DoNotOptimize(face->glyph->bitmap.buffer);
        }
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}

// Opens the face and rasterises the 224 initial characters, as an atlas build must at the least.
void rasterInitial(benchmark::State& state) {
    FT_Library library = nullptr;
    if (fontBytes().empty() || FT_Init_FreeType(&library) != 0) {
        state.SkipWithError("no DejaVu Sans");
        return;
    }
    for (auto _ : state) {
        FT_Face face = nullptr;
        FT_New_Memory_Face(library, fontBytes().data(), static_cast<FT_Long>(fontBytes().size()), 0, &face);
        FT_Set_Char_Size(face, 0, 16 * 64, 0, 0);
        for (unsigned code = 32; code <= 255; code++) {
            FT_Load_Glyph(face, FT_Get_Char_Index(face, code), FT_LOAD_DEFAULT);
            FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL);
            benchmark::DoNotOptimize(face->glyph->bitmap.buffer);
        }
        FT_Done_Face(face);
    }
    FT_Done_FreeType(library);
}

// The atlas build of a TrueType font's 224 initial characters: face, placement, rasterising, the
// kerning pairs, texture. The font's file is already in memory, as FreeType's is for its peer.
void atlasTansy(benchmark::State& state) {
    if (!font16()) {
        state.SkipWithError("no OpenGL context or no DejaVu Sans");
        return;
    }
    KuBitmapFont* font = KuBitmapFont::newWithTTFName(KuString::stringWithString(kFontPath), 16, 0, 0);
    for (auto _ : state) {
        if (font->_buildBitmap() != 0) {
            state.SkipWithError("the atlas did not build");
            break;
        }
    }
    state.counters["kerning_pairs"] = static_cast<double>(font->kerning.size());
    KuRelease(font);
    KuAutoreleasePool::drainCurrentPool();
}

// A whole new TrueType font: the file read, then the first atlas build.
void fontTansy(benchmark::State& state) {
    if (!font16()) {
        state.SkipWithError("no OpenGL context or no DejaVu Sans");
        return;
    }
    KuString* name = KuString::newWithString(kFontPath);
    for (auto _ : state) {
        KuBitmapFont* font = KuBitmapFont::newWithTTFName(name, 16, 0, 0);
        if (!font) {
            state.SkipWithError("the atlas did not build");
            break;
        }
        KuRelease(font);
    }
    KuRelease(name);
    KuAutoreleasePool::drainCurrentPool();
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("Layout/tansy/para2000", layoutTansy)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("Layout/plain/para2000", layoutPlain)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("Draw/tansy/para2000", drawTansy)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("Raster/freetype/para2000", rasterParagraph)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("Atlas/tansy/initial224", atlasTansy)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Raster/freetype/initial224", rasterInitial)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("NewFont/tansy/initial224", fontTansy)->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    KuAutoreleasePool::drainCurrentPool();
    return 0;
}

// Sections: >>shader >>variables >>program texts >>built-in programs >>line and circle helpers >>projection
#include <cmath>
#include <vector>

#include "KuGraphics.h"
#include "RvBuffers.h"
#include "RvMesh.h"
#include "RvShader.h"
#include "RvTexture.h"

// >>shader

KuGraphicsShader::KuGraphicsShader() : shader(RvNewShader(KuSharedRvDevice())) {}

// Releases the program object that the constructor obtained from RvNewShader on the shared device;
// every setter below checks for a null shader, so a failed creation leaves the wrapper inert
// rather than crashing.
KuGraphicsShader::~KuGraphicsShader() {
    KuRelease(shader);
}

// Both stage sources are replaced under a single write lock, so the renderer never sees a vertex
// stage from one program paired with a fragment stage from another.
void KuGraphicsShader::setShaderSource(const char* vertex, const char* fragment) {
    if (!shader) return;
    RvResourceLock lock(shader, kRvLockWrite);
    RvShaderSetVertexShaderSource(shader, vertex);
    RvShaderSetFragmentShaderSource(shader, fragment);
}

// Arguments come as (type, name, value) triples and end with a type of 0. The types are 1 float, 2
// KuColor pointer, 3 KuPoint pointer, 4 KuMatrix pointer, 5 C string and 6 KuGraphicsTexture
// pointer.
void KuGraphicsShader::setDefaultValues(int firstType, ...) {
    va_list args;
    va_start(args, firstType);
    setDefaultValues(firstType, args);
    va_end(args);
}

// Collects every readable triple into one fresh dictionary, then hands the whole set to the
// program in a single locked call, so earlier defaults are swapped out together rather than merged
// one by one.
void KuGraphicsShader::setDefaultValues(int firstType, va_list args) {
    RvDictionary* values = RvNewDictionary();
    for (int type = firstType; type != 0; type = va_arg(args, int)) {
        const char* name = va_arg(args, const char*);
        KuObject* value = nullptr;
        switch (type) {
        case 1: {
            // A float passed through "..." is promoted to double, so it is read back as double.
            // Callers must pass floating values such as 1.0, not the integer 1.
            float f = static_cast<float>(va_arg(args, double));
            value = RvNewFloatNumber(&f, 1);
            break;
        }
        case 2: {
            const KuColor* c = va_arg(args, const KuColor*);
            // A null colour pointer gives transparent black (0, 0, 0, 0) instead of being
            // dereferenced.
            float f[4] = {c ? c->red : 0, c ? c->green : 0, c ? c->blue : 0, c ? c->alpha : 0};
            value = RvNewNumber(f, kRvEncodingVec4);
            break;
        }
        case 3: {
            const KuPoint* p = va_arg(args, const KuPoint*);
            float f[2] = {p ? p->x : 0, p ? p->y : 0};
            value = RvNewNumber(f, kRvEncodingVec2);
            break;
        }
        case 4: {
            const KuMatrix* m = va_arg(args, const KuMatrix*);
            KuMatrix identity = KuMatrixIdentity();
            // A null matrix pointer falls back to the identity matrix.
            value = RvNewNumber(m ? m->m : identity.m, kRvEncodingMat4);
            break;
        }
        case 5:
            value = RvNewString(va_arg(args, const char*));
            break;
        case 6: {
            auto* texture = va_arg(args, KuGraphicsTexture*);
            value = texture ? texture->texture : nullptr;
            // The texture's object is retained here so that the shared release further down drops
            // only this function's own reference, as it does for the objects the other cases
            // create.
            KuRetain(value);
            break;
        }
        default:
            // The size of an unknown value is unknown: nothing after it can be read.
            type = 0;
            break;
        }
        // Leaves the loop before va_arg reads the next type, because the stream position is lost
        // after an unknown tag.
        if (type == 0) break;
        // A triple with a null name or a null value is skipped but still consumed, so the triples
        // after it stay aligned.
        if (name && value) RvDictionarySetValue(values, name, value);
        KuRelease(value);
    }
    // The dictionary is built even when there is no shader, so every variadic argument is always
    // consumed; it is then released either way.
    if (shader) {
        RvResourceLock lock(shader, kRvLockWrite);
        RvShaderSetDefaultValues(shader, values);
    }
    KuRelease(values);
}

void KuGraphicsShader::setBlendMode(KuGraphicsBlendMode mode) {
    if (!shader) return;
    RvResourceLock lock(shader, kRvLockWrite);
    RvShaderSetBlendMode(shader, mode);
}

// Runs source, blend mode and defaults in that order, each step under its own write lock. The
// trailing arguments follow the same 0-terminated triple protocol as setDefaultValues.
void KuGraphicsShader::setShader(const char* vertex, const char* fragment, KuGraphicsBlendMode mode,
                                 int firstType, ...) {
    setShaderSource(vertex, fragment);
    setBlendMode(mode);
    va_list args;
    va_start(args, firstType);
    setDefaultValues(firstType, args);
    va_end(args);
}

// >>variables

KuGraphicsVariable::KuGraphicsVariable(const void* initial, uint32_t encoding)
    : number(RvNewNumber(initial, encoding)) {}

KuGraphicsVariable::~KuGraphicsVariable() {
    KuRelease(number);
}

// Attaches this variable's number object to the drawable's shader instance under the uniform name.
// The helpers below bind once and afterwards only call set before each draw.
void KuGraphicsVariable::bind(const char* name, KuGraphicsDrawable* drawable) {
    if (!drawable || !name) return;
    RvShaderInstanceSetValue(drawable->shaderInstance(), name, number);
}

// Overwrites the bytes while keeping the encoding chosen at construction. The caller must supply
// at least as many floats as that encoding holds: 4 for a colour, 2 for a point, 16 for a matrix.
void KuGraphicsVariable::store(const void* bytes) {
    RvNumberSetBytes(number, bytes, RvNumberGetEncoding(number));
}

const float* KuGraphicsVariable::floats() const {
    return static_cast<const float*>(RvNumberGetBytes(number));
}

KuGraphicsColor::KuGraphicsColor() : KuGraphicsVariable(nullptr, kRvEncodingVec4) {}
KuColor KuGraphicsColor::get() const {
    const float* f = floats();
    return KuColor{f[0], f[1], f[2], f[3]};
}
void KuGraphicsColor::set(const KuColor& c) {
    float f[4] = {c.red, c.green, c.blue, c.alpha};
    store(f);
}

KuGraphicsPoint::KuGraphicsPoint() : KuGraphicsVariable(nullptr, kRvEncodingVec2) {}
KuPoint KuGraphicsPoint::get() const {
    const float* f = floats();
    return KuPoint{f[0], f[1]};
}
void KuGraphicsPoint::set(const KuPoint& p) {
    float f[2] = {p.x, p.y};
    store(f);
}

// Starts as the identity matrix, so a bound but never-set matrix leaves coordinates unchanged.
KuGraphicsMatrix::KuGraphicsMatrix() : KuGraphicsVariable(KuMatrixIdentity().m, kRvEncodingMat4) {}
KuMatrix KuGraphicsMatrix::get() const {
    KuMatrix m;
    const float* f = floats();
    // Copies all 16 floats out of the number so the returned matrix does not alias its storage.
    for (int i = 0; i < 16; i++)
        m.m[i] = f[i];
    return m;
}
void KuGraphicsMatrix::set(const KuMatrix& m) {
    store(m.m);
}
void KuGraphicsMatrix::set(const _Quad2f& quad) {
    store(KuQuadMatrix(quad).m);
}

// Builds a column-major matrix that maps the unit square onto the box between corners 0 and 3;
// corners 1 and 2 are ignored. For corners[0] = (10, 20) and corners[3] = (30, 60), the diagonal
// is (20, 40) and the translation is (10, 20). So (0, 0) maps to (10, 20) and (1, 1) maps to (30,
// 60). With m[10] left at 0, z is flattened to 0.
KuMatrix KuQuadMatrix(const _Quad2f& quad) {
    KuMatrix m{};
    const KuPoint& a = quad.corners[0];
    const KuPoint& b = quad.corners[3];
    m.m[0] = b.x - a.x;
    m.m[5] = b.y - a.y;
    m.m[12] = a.x;
    m.m[13] = a.y;
    m.m[15] = 1;
    return m;
}

// >>program texts
// GLSL 1.50 bodies; the back end puts the version and platform lines in front.

namespace KuShaderSource {

// Ignores position.w and forces w to 1. Every vertex takes the single colour uniform.
const char* const SolidColorVertex = R"(
in vec4 position;
out vec4 varyingColor;
uniform mat4 modelViewProj;
uniform vec4 color;
void main() {
    gl_Position = modelViewProj * vec4( position.xyz, 1 );
    varyingColor = color;
}
)";

// The per-vertex colour is scaled by the uniform colour. With the white default used by the
// built-in programs, the vertex colour passes through unchanged.
const char* const VaryingColorVertex = R"(
in vec4 position;
in vec4 vtxcolor;
out vec4 varyingColor;
uniform mat4 modelViewProj;
uniform vec4 color;
void main() {
    gl_Position = modelViewProj * vec4( position.xyz, 1 );
    varyingColor = color * vtxcolor;
}
)";

// Writes the interpolated colour as it arrives; all blending is left to the program's blend mode.
const char* const FillColorFragment = R"(
in lowp vec4 varyingColor;
out lowp vec4 fragColor;
void main() {
    fragColor = varyingColor;
}
)";

// Texture coordinates go through textureMatrix before sampling. With the identity default they are
// used as given, and a KuQuadMatrix result remaps them into a sub-rectangle.
const char* const TextureWithSolidColorVertex = R"(
in vec4 position;
in vec2 texcoord;
out vec4 varyingColor;
out vec2 varyingTexcoord;
uniform mat4 modelViewProj;
uniform mat4 textureMatrix;
uniform vec4 color;
void main() {
    gl_Position = modelViewProj * vec4( position.xyz, 1 );
    varyingColor = color;
    varyingTexcoord = (textureMatrix * vec4( texcoord.xy, 0, 1 )).xy;
}
)";

const char* const TextureWithVaryingColorVertex = R"(
in vec4 position;
in vec2 texcoord;
in vec4 vtxcolor;
out vec4 varyingColor;
out vec2 varyingTexcoord;
uniform mat4 modelViewProj;
uniform mat4 textureMatrix;
uniform vec4 color;
void main() {
    gl_Position = modelViewProj * vec4( position.xyz, 1 );
    varyingColor = color * vtxcolor;
    varyingTexcoord = (textureMatrix * vec4( texcoord.xy, 0, 1 )).xy;
}
)";

// The texel is multiplied by the tint, so a white tint shows the texture unchanged.
const char* const FillTextureFragment = R"(
in lowp vec4 varyingColor;
in lowp vec2 varyingTexcoord;
out lowp vec4 fragColor;
uniform sampler2D colorMap;
void main() {
    fragColor = varyingColor * texture( colorMap, varyingTexcoord );
}
)";

// The mask's red channel becomes the alpha and the RGB comes from the tint alone. A single-channel
// glyph or mask texture is therefore drawn in the tint colour.
const char* const MaskTextureFragment = R"(
in lowp vec4 varyingColor;
in lowp vec2 varyingTexcoord;
out lowp vec4 fragColor;
uniform sampler2D colorMap;
void main() {
    lowp vec4 textureColor = texture( colorMap, varyingTexcoord );
    fragColor = varyingColor * vec4( 1, 1, 1, textureColor.r );
}
)";

// Texture coordinates pass through untransformed; this vertex stage has no textureMatrix or colour
// uniform.
const char* const PostProcessLightingVertex = R"(
in vec4 position;
in vec2 texcoord;
out vec2 varyingTexcoord;
uniform mat4 modelViewProj;
void main() {
    gl_Position = modelViewProj * vec4( position.xyz, 1 );
    varyingTexcoord = texcoord.xy;
}
)";

// The distortion pass shares the lighting pass's vertex text, since both only sample full-screen
// textures.
const char* const PostProcessDistortionVertex = PostProcessLightingVertex;

// light is ambient plus the light map scaled by dynamicFactor. bloom is a scalar made from the
// light map's luminance (weights 0.3, 0.59, 0.11). Each tone blends the grey and the original
// colour by its w as saturation, then tints by its xyz. Per channel, light 0 gives shadows plus
// highlights and light 1 gives midtones plus highlights times bloom. With the built-in default
// highlightColor (0, 0, 0, 1), the highlight tint is zero, so highlights add nothing.
const char* const PostProcessLightingFragment = R"(
in vec2 varyingTexcoord;
out lowp vec4 fragColor;
uniform sampler2D colorMap;
uniform sampler2D lightMap;
uniform lowp vec4 ambientFactor;
uniform lowp vec4 dynamicFactor;
uniform lowp vec4 shadowColor;
uniform lowp vec4 midtoneColor;
uniform lowp vec4 highlightColor;
uniform mediump float highlightIntensity;
uniform mediump float highlightPower;
lowp vec3 PostProcessLightingFragmentColorize( lowp vec3 baseColor, lowp vec3 tintColor, lowp float saturation ) {
    lowp float brightness = dot( baseColor, vec3( 0.3, 0.59, 0.11 ) );
    return mix( vec3( brightness ), baseColor, saturation ) * tintColor;
}
void main() {
    lowp vec4 unlit = texture( colorMap, varyingTexcoord );
    lowp vec4 lightColor = texture( lightMap, varyingTexcoord );
    lowp vec3 light = ambientFactor.xyz + lightColor.xyz * dynamicFactor.xyz;
    lowp float bloom = ambientFactor.w + dot( lightColor.xyz, vec3( 0.3, 0.59, 0.11 ) ) * dynamicFactor.w;
    lowp vec3 shadows = PostProcessLightingFragmentColorize( unlit.xyz, shadowColor.xyz, shadowColor.w );
    lowp vec3 midtones = PostProcessLightingFragmentColorize( unlit.xyz, midtoneColor.xyz, midtoneColor.w );
    lowp vec3 highlights = PostProcessLightingFragmentColorize( unlit.xyz, highlightColor.xyz, highlightColor.w );
    highlights = pow( highlights, vec3( highlightPower ) ) * highlightIntensity;
    lowp vec3 lightingResult = mix( shadows + highlights, midtones + highlights * bloom, light );
    fragColor = vec4( lightingResult, 1.0 );
}
)";

// Decodes normal-map xy from [0, 1] to [-1, 1]. The half-step bias makes a stored byte of 127
// decode to exactly 0: (127 + 0.5) / 255 = 0.5, and 2 × 0.5 − 1 = 0. The offset is the normal
// times the screenPitch uniform times distortionAmount.
const char* const PostProcessDistortionFragment = R"(
in vec2 varyingTexcoord;
out lowp vec4 fragColor;
uniform sampler2D colorMap;
uniform sampler2D normalMap;
uniform highp vec2 screenPitch;
uniform highp float distortionAmount;
void main() {
    highp vec2 nrmmap = texture( normalMap, varyingTexcoord ).xy + ( 0.5 / 255.0 );
    highp vec2 normal = 2.0 * nrmmap - 1.0;
    highp vec2 offset = normal.xy * screenPitch * distortionAmount;
    fragColor = texture( colorMap, varyingTexcoord + offset );
}
)";

// Vertex positions are unit-square coordinates placed by two uniforms, so one fixed mesh can be
// drawn anywhere. (0, 0) lands on vertex_min, (1, 1) on vertex_max, and (0.5, 0.5) halfway between
// them.
const char* const DebugLinesVertex = R"(
in vec4 position;
out vec4 varyingColor;
uniform mat4 modelViewProj;
uniform vec4 color;
uniform vec2 vertex_min;
uniform vec2 vertex_max;
void main() {
    vec2 pos = mix( vertex_min, vertex_max, position.xy );
    gl_Position = modelViewProj * vec4( pos, 0.0, 1.0 );
    varyingColor = color;
}
)";

}  // namespace KuShaderSource

// >>built-in programs

std::vector<KuShader*> KuShader::shaderList;

// Each global is filled and cleared through the kKuBuiltInShaders table, so it is null before
// KuCreateBuiltInShaders and after KuDestroyBuiltInShaders.
KuShader* textureShaderProgram = nullptr;
KuShader* solidShaderProgram = nullptr;
KuShader* colorShaderProgram = nullptr;
KuShader* blitShaderProgram = nullptr;
KuShader* particleShaderProgram = nullptr;
KuShader* postProcessLightingShaderProgram = nullptr;
KuShader* postProcessDistortionShaderProgram = nullptr;
KuShader* debugLinesShaderProgram = nullptr;
KuShader* flashBackSepiaShaderProgram = nullptr;
KuShader* egaShaderProgram = nullptr;
KuShader* vhsShaderProgram = nullptr;
KuShader* ghostRoomShaderProgram = nullptr;
KuShader* ghostRoomSimpleShaderProgram = nullptr;
KuShader* grassShaderProgram = nullptr;
KuShader* textureColShaderProgram = nullptr;
KuShader* textureMaskShaderProgram = nullptr;
KuShader* greyscaleShaderProgram = nullptr;
KuShader* tintedVerbShaderProgram = nullptr;

// Chooses the program texts, blend mode and uniform defaults from the type, then registers the new
// program in shaderList so that destroyShaders can delete it.
KuShader::KuShader(int t) : type(t) {
    using namespace KuShaderSource;
    const KuColor white{1, 1, 1, 1};
    const KuMatrix identity = KuMatrixIdentity();
    switch (type) {
    case 1:
    case 4:
        shader.setShader(TextureWithSolidColorVertex, FillTextureFragment,
                         type == 4 ? kKuBlendOpaque : kKuBlendAlpha, 4, "textureMatrix", &identity, 2,
                         "color", &white, 0);
        break;
    case 3:
        shader.setShader(VaryingColorVertex, FillColorFragment, kKuBlendAlpha, 2, "color", &white, 0);
        break;
    case 5:
    case 17:
        shader.setShader(TextureWithVaryingColorVertex, FillTextureFragment, kKuBlendAlpha, 4,
                         "textureMatrix", &identity, 2, "color", &white, 0);
        break;
    case 18:
        shader.setShader(TextureWithVaryingColorVertex, MaskTextureFragment, kKuBlendAlpha, 4,
                         "textureMatrix", &identity, 2, "color", &white, 0);
        break;
    case 6: {
        const KuColor highlight{0, 0, 0, 1};
        shader.setShader(PostProcessLightingVertex, PostProcessLightingFragment, kKuBlendOpaque, 4,
                         "modelViewProj", &identity, 2, "ambientFactor", &white, 2, "dynamicFactor", &white,
                         2, "shadowColor", &white, 2, "midtoneColor", &white, 2, "highlightColor", &highlight,
                         1, "highlightIntensity", 1.0, 1, "highlightPower", 2.0, 0);
        break;
    }
    case 7:
        shader.setShader(PostProcessDistortionVertex, PostProcessDistortionFragment, kKuBlendOpaque, 4,
                         "modelViewProj", &identity, 5, "screenPitch", "$ScreenPixelPitch", 1,
                         "distortionAmount", 10.0, 0);
        break;
    case 8:
        shader.setShader(DebugLinesVertex, FillColorFragment, kKuBlendAlpha, 2, "color", &white, 0);
        break;
    default:  // 2 and every effect without a program of its own
        // In the table this default case serves types 2, 11 through 16, 19 and 20, which all draw
        // with the plain solid-colour program.
        shader.setShader(SolidColorVertex, FillColorFragment, kKuBlendAlpha, 2, "color", &white, 0);
        break;
    }
    // Registration happens after setShader, so a program is listed only once its sources and
    // defaults are set.
    shaderList.push_back(this);
}

// Removes only the first entry equal to this, then stops. If the list has already been swapped out
// by destroyShaders, nothing matches and nothing is erased.
KuShader::~KuShader() {
    for (size_t i = 0; i < shaderList.size(); i++)
        if (shaderList[i] == this) {
            shaderList.erase(shaderList.begin() + static_cast<long>(i));
            break;
        }
}

// Helper drawables are torn down first; the next draw helper call rebuilds them, or skips drawing
// once debugLinesShaderProgram is null.
void KuShader::destroyShaders() {
    // The helpers' drawables hold programs of the list.
    KuDestroyDrawHelpers();
    std::vector<KuShader*> all;
    // The list is swapped into a local before deleting, because each destructor scans shaderList.
    // Against the now-empty member list it finds nothing, so the loop over the local copy is never
    // disturbed.
    all.swap(shaderList);
    for (KuShader* s : all) {
        // A global left pointing at a deleted program would be used after free.
        for (const KuBuiltInShader& b : kKuBuiltInShaders)
            if (*b.global == s) *b.global = nullptr;
        delete s;
    }
}

// Eighteen entries, each pairing a program type with the global that holds it; creation follows
// this order.
const KuBuiltInShader kKuBuiltInShaders[kKuBuiltInShaderCount] = {
    {1, &textureShaderProgram},
    {17, &textureColShaderProgram},
    {18, &textureMaskShaderProgram},
    {2, &solidShaderProgram},
    {3, &colorShaderProgram},
    {4, &blitShaderProgram},
    {5, &particleShaderProgram},
    {6, &postProcessLightingShaderProgram},
    {7, &postProcessDistortionShaderProgram},
    {8, &debugLinesShaderProgram},
    {20, &tintedVerbShaderProgram},
    {11, &flashBackSepiaShaderProgram},
    {19, &greyscaleShaderProgram},
    {14, &ghostRoomShaderProgram},
    {15, &ghostRoomSimpleShaderProgram},
    {16, &grassShaderProgram},
    {12, &egaShaderProgram},
    {13, &vhsShaderProgram},
};

void KuCreateBuiltInShaders() {
    // Clears any earlier set first, so calling this twice replaces the programs instead of
    // stacking extra ones in shaderList.
    KuDestroyBuiltInShaders();
    for (const KuBuiltInShader& b : kKuBuiltInShaders)
        *b.global = new KuShader(b.type);
}

// Deletes every registered program, including any made outside the table, then nulls all the
// table's globals.
void KuDestroyBuiltInShaders() {
    KuShader::destroyShaders();
    for (const KuBuiltInShader& b : kKuBuiltInShaders)
        *b.global = nullptr;
}

// >>line and circle helpers

namespace {
// Owns one helper mesh: a reference to the drawable plus four heap-allocated uniforms bound to it.
struct HelperDrawable {
    KuGraphicsDrawable* drawable = nullptr;
    KuGraphicsMatrix* modelViewProj = nullptr;
    KuGraphicsColor* color = nullptr;
    KuGraphicsPoint* vertexMin = nullptr;
    KuGraphicsPoint* vertexMax = nullptr;

    // After freeing, the struct is reset to its empty state, so prepare rebuilds it on the next
    // draw.
    void destroy() {
        KuRelease(drawable);
        delete modelViewProj;
        delete color;
        delete vertexMin;
        delete vertexMax;
        *this = HelperDrawable{};
    }
};

HelperDrawable lineHelper, circleHelper, filledCircleHelper;

// Made on first use with the debug-lines program; false while there is no such program.
bool prepare(HelperDrawable& h, int flags, const std::vector<KuPoint>& vertices) {
    // Once built, the drawable is reused and the vertices argument is ignored; that is why the
    // circle functions build their vertex lists only while the drawable is null.
    if (h.drawable) return true;
    if (!debugLinesShaderProgram) return false;
    h.drawable = new KuGraphicsDrawable;
    h.drawable->initWithShader(debugLinesShaderProgram->shader, flags);
    h.modelViewProj = new KuGraphicsMatrix;
    h.color = new KuGraphicsColor;
    h.vertexMin = new KuGraphicsPoint;
    h.vertexMax = new KuGraphicsPoint;
    h.modelViewProj->bind("modelViewProj", h.drawable);
    h.color->bind("color", h.drawable);
    h.vertexMin->bind("vertex_min", h.drawable);
    h.vertexMax->bind("vertex_max", h.drawable);
    // Vertices are written once, in unit-square coordinates; the DebugLinesVertex stage places
    // them using vertex_min and vertex_max.
    KuGraphicsDrawable::MeshWriter w = h.drawable->beginVertices(static_cast<unsigned>(vertices.size()));
    for (unsigned i = 0; i < vertices.size(); i++)
        w.setVertex(i, vertices[i].x, vertices[i].y);
    h.drawable->end(w);
    return true;
}

// Requires prepare to have returned true for this helper. The current projection and stack-top
// matrix is read again on each call, so helpers follow the transform in effect at draw time.
void drawHelper(HelperDrawable& h, KuPoint min, KuPoint max, KuColor color) {
    h.modelViewProj->set(*KuProjectTopMatrix());
    h.color->set(color);
    h.vertexMin->set(min);
    h.vertexMax->set(max);
    h.drawable->update();
    h.drawable->draw();
}

// Returns a point on a circle of radius 0.5 centred at (0.5, 0.5). 0 degrees gives (1, 0.5); 90
// degrees gives (0.5, 1).
KuPoint rimPoint(int degrees) {
    const double radians = degrees * M_PI / 180.0;
    return KuPoint{static_cast<float>(std::cos(radians) * 0.5 + 0.5),
                   static_cast<float>(std::sin(radians) * 0.5 + 0.5)};
}
}  // namespace

// The two-vertex mesh runs from (0, 0) to (1, 1). With from (10, 5) and to (40, 25), those
// vertices land at (10, 5) and (40, 25). Reversed or equal ends also work, because the placement
// is a plain linear mix.
void KuDrawLine(KuPoint from, KuPoint to, KuColor color) {
    if (!prepare(lineHelper, kKuMeshLines, {{0, 0}, {1, 1}})) return;
    drawHelper(lineHelper, from, to, color);
}

// Builds 37 rim points, 0 to 360 degrees inclusive, so the strip closes on itself. For centre
// (100, 50) and radius 20, the box is (80, 30) to (120, 70), and rim point (1, 0.5) lands at (120,
// 50).
void KuDrawCircle(KuPoint centre, float radius, KuColor color) {
    std::vector<KuPoint> rim;
    if (!circleHelper.drawable)
        for (int degrees = 0; degrees <= 360; degrees += 10)
            rim.push_back(rimPoint(degrees));
    if (!prepare(circleHelper, kKuMeshLineStrip, rim)) return;
    drawHelper(circleHelper, KuPoint{centre.x - radius, centre.y - radius},
               KuPoint{centre.x + radius, centre.y + radius}, color);
}

// Each 10-degree wedge is written as its own triangle of centre, edge and next edge, giving 36
// triangles and 108 vertices. It is placed with the same bounding box as the outline circle.
void KuDrawFilledCircle(KuPoint centre, float radius, KuColor color) {
    std::vector<KuPoint> fan;
    if (!filledCircleHelper.drawable)
        for (int degrees = 0; degrees < 360; degrees += 10) {
            fan.push_back(KuPoint{0.5f, 0.5f});
            fan.push_back(rimPoint(degrees));
            fan.push_back(rimPoint(degrees + 10));
        }
    if (!prepare(filledCircleHelper, 0, fan)) return;
    drawHelper(filledCircleHelper, KuPoint{centre.x - radius, centre.y - radius},
               KuPoint{centre.x + radius, centre.y + radius}, color);
}

// Line i runs from ends[2i] to ends[2i + 1] and takes colors[i]; ends must hold 2 × lines points.
// Nothing is drawn for a count of zero or less, for null arrays, or when the device, the renderer
// or colorShaderProgram is missing.
void KuDrawLines(const KuPoint* ends, const KuColor* colors, int lines) {
    RvGraphicsDevice* device = KuSharedRvDevice();
    RvRenderer* renderer = KuSharedRvRenderer();
    if (lines <= 0 || !ends || !colors || !device || !renderer || !colorShaderProgram) return;
    // Per end: x, y, then the line's colour. The colour program multiplies it by its white
    // default and the positions go through the same matrix as KuDrawLine's, so every line lands
    // on the pixels its own KuDrawLine would have lit.
    constexpr int kFloats = 6;
    // Sized to 2 × lines × 6 floats; for 2 lines that is 24 floats across 4 vertices.
    std::vector<float> vertices(static_cast<size_t>(lines) * 2 * kFloats);
    float* v = vertices.data();
    for (int i = 0; i < 2 * lines; i++, v += kFloats) {
        const KuColor& c = colors[i / 2];
        v[0] = ends[i].x;
        v[1] = ends[i].y;
        v[2] = c.red;
        v[3] = c.green;
        v[4] = c.blue;
        v[5] = c.alpha;
    }
    // Fresh buffers per call: the recorded frame keeps them until it has run.
    RvData* data = RvNewData(vertices.data(), vertices.size() * sizeof(float));
    RvVertexBuffer* buffer = RvNewVertexBuffer(device, kRvAccessDynamic);
    // Two streams, position and vertex colour, over 2 × lines vertices, both read from the same
    // interleaved data.
    RvVertexBufferSetStreams(buffer, 2, 2 * lines);
    // Each vertex occupies 24 bytes. Position is read at byte offset 0 and colour at byte offset
    // 8.
    const int stride = kFloats * static_cast<int>(sizeof(float));
    RvVertexBufferSetInterleavedStreamData(buffer, 0, "position", kRvVertexPosition2f, data, 0, stride);
    RvVertexBufferSetInterleavedStreamData(buffer, 1, "vtxcolor", kRvVertexColor4f, data, 2 * sizeof(float),
                                           stride);
    RvMesh* mesh = RvNewMesh(device, 2, buffer, nullptr, colorShaderProgram->shader.shader);
    // An instance is created only when the mesh exists; without one, the function skips drawing
    // and goes straight to the releases.
    RvMeshInstance* instance = mesh ? RvNewRenderInstance(mesh, nullptr) : nullptr;
    if (instance) {
        // Uses the same projection and stack-top product as the draw helpers.
        RvShaderInstanceSetNumber(RvMeshInstanceGetShaderInstance(instance), "modelViewProj",
                                  RvShaderWriteNumber, KuProjectTopMatrix()->m, kRvEncodingMat4);
        RvRenderInstanceUpdate(instance, renderer);
        RvRenderInstanceDraw(instance, renderer);
    }
    // Releases run in the reverse order of creation: instance, mesh, buffer, then data.
    KuRelease(instance);
    KuRelease(mesh);
    KuRelease(buffer);
    KuRelease(data);
}

void KuDestroyDrawHelpers() {
    lineHelper.destroy();
    circleHelper.destroy();
    filledCircleHelper.destroy();
}

// >>projection

const KuMatrix* KuProjectTopMatrix() {
    // The result lives in one static matrix, so every call overwrites what earlier callers were
    // given; copy it to keep it.
    static KuMatrix result;
    int depth = matrixStackDepth;
    // Clamps an out-of-range stack depth into 0 to kKuMatrixStackSize − 1 before indexing the
    // stack.
    if (depth < 0) depth = 0;
    if (depth >= kKuMatrixStackSize) depth = kKuMatrixStackSize - 1;
    Matrix3DMultiply(projectionMatrix, matrixStack[depth], result);
    return &result;
}

namespace {
bool projectHomogeneous(const KuMatrix& m, float x, float y, float z, const KuViewportRect& viewport,
                        float out[3]) {
    const float* a = m.m;
    float tx = a[0] * x + a[4] * y + a[8] * z + a[12];
    float ty = a[1] * x + a[5] * y + a[9] * z + a[13];
    float tz = a[2] * x + a[6] * y + a[10] * z + a[14];
    float tw = a[3] * x + a[7] * y + a[11] * z + a[15];
    if (tw == 0) return false;
    out[0] = (tx / tw * 0.5f + 0.5f) * static_cast<float>(viewport.width) + static_cast<float>(viewport.x);
    out[1] = (ty / tw * 0.5f + 0.5f) * static_cast<float>(viewport.height) + static_cast<float>(viewport.y);
    out[2] = tz / tw * 0.5f + 0.5f;
    return true;
}
}  // namespace

// Projects a 2D point at z = 0 and keeps only the screen x and y. out may be null, in which case
// the call only reports whether w was non-zero.
bool KuProject(KuPoint point, const KuMatrix& matrix, const KuViewportRect& viewport, KuPoint* out) {
    float r[3];
    if (!projectHomogeneous(matrix, point.x, point.y, 0, viewport, r)) return false;
    if (out) *out = KuPoint{r[0], r[1]};
    return true;
}

bool KuProject(const float vector[3], const KuMatrix& matrix, const KuViewportRect& viewport, float out[3]) {
    if (!vector) return false;
    float r[3];
    if (!projectHomogeneous(matrix, vector[0], vector[1], vector[2], viewport, r)) return false;
    if (out) {
        out[0] = r[0];
        out[1] = r[1];
        out[2] = r[2];
    }
    return true;
}

bool KuProject(KuPoint point, KuPoint* out) {
    KuGraphics* graphics = KuGraphics::SharedObject();
    // Without a renderer the viewport is value-initialised, so projected points collapse onto that
    // rectangle's origin.
    KuViewportRect viewport = graphics->renderer ? graphics->renderer->viewport() : KuViewportRect{};
    return KuProject(point, *KuProjectTopMatrix(), viewport, out);
}

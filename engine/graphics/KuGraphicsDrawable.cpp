// Sections: >>lifecycle >>shader values >>writer >>begin and end >>whole meshes >>particles
#include <algorithm>
#include <cstring>

#include "KuGraphics.h"
#include "RvMesh.h"
#include "RvRenderer.h"
#include "RvTexture.h"

// >>lifecycle

KuGraphicsDrawable::KuGraphicsDrawable() : KuObject(kKuTypeObject) {}

// The writer is closed before the instance goes, because end() unlocks the buffers through
// vertexBuffer() and indexBuffer(), which reach them only through the instance.
KuGraphicsDrawable::~KuGraphicsDrawable() {
    if (writerOpen) {
        MeshWriter open;
        end(open);
    }
    KuRelease(instance);
}

void KuGraphicsDrawable::initWithShader(KuGraphicsShader& shader, int flags) {
    // Same order as the destructor: an open writer is ended while the old instance still leads to
    // the locked buffers.
    if (writerOpen) {
        MeshWriter open;
        end(open);
    }
    KuRelease(instance);
    instance = nullptr;
    // The cached shader values belong to the old instance; they are cleared so no setter reaches
    // them if createMesh returns early without a device.
    values = nullptr;
    createMesh(shader, flags);
}

void KuGraphicsDrawable::createMesh(KuGraphicsShader& shader, int flags) {
    RvGraphicsDevice* device = KuSharedRvDevice();
    if (!device) return;
    // Both buffers are dynamic because every begin and write call below refills them in place; the
    // index buffer exists only with kKuMeshIndexed, and the indexed writers check for it.
    RvVertexBuffer* vertices = RvNewVertexBuffer(device, kRvAccessDynamic);
    RvIndexBuffer* indices = (flags & kKuMeshIndexed) ? RvNewIndexBuffer(device, kRvAccessDynamic) : nullptr;
    // One primitive value is chosen in a fixed precedence: line strip, then lines, then triangle
    // strip, else the default. For example, flags kKuMeshLines | kKuMeshLineStrip give the
    // line-strip value 3.
    int primitive = (flags & kKuMeshLineStrip)       ? 3
                    : (flags & kKuMeshLines)         ? 2
                    : (flags & kKuMeshTriangleStrip) ? 5
                                                     : 4;
    RvMesh* mesh = RvNewMesh(device, primitive, vertices, indices, shader.shader);
    // Releasing the previous instance first lets createMesh be called again on a live drawable
    // without keeping two meshes.
    KuRelease(instance);
    instance = mesh ? RvNewRenderInstance(mesh, nullptr) : nullptr;
    values = RvMeshInstanceGetShaderInstance(instance);
    // The local references from the New calls are dropped here, once the instance has been made
    // from the mesh.
    KuRelease(mesh);
    KuRelease(vertices);
    KuRelease(indices);
}

RvShaderInstance* KuGraphicsDrawable::shaderInstance() const {
    // The draw that follows the value sets reads the instance: start loading it now.
    __builtin_prefetch(instance);
    return values;
}

RvVertexBuffer* KuGraphicsDrawable::vertexBuffer() const {
    return instance ? RvMeshGetVertexBuffer(RvMeshInstanceGetMesh(instance)) : nullptr;
}

RvIndexBuffer* KuGraphicsDrawable::indexBuffer() const {
    return instance ? RvMeshGetIndexBuffer(RvMeshInstanceGetMesh(instance)) : nullptr;
}

// >>shader values

void KuGraphicsDrawable::setShaderFloat(const char* name, float value) {
    // Every setter writes into the cached values of the instance, so a value set before draw()
    // applies to that draw; before initWithShader the target is null.
    RvShaderInstanceSetNumber(shaderInstance(), name, RvShaderWriteNumber, &value, kRvEncodingFloat);
}

void KuGraphicsDrawable::setShaderColor(const char* name, const KuColor& color) {
    float values[4] = {color.red, color.green, color.blue, color.alpha};
    RvShaderInstanceSetNumber(shaderInstance(), name, RvShaderWriteNumber, values, kRvEncodingVec4);
}

void KuGraphicsDrawable::setShaderVector2(const char* name, const KuPoint& vector) {
    float values[2] = {vector.x, vector.y};
    RvShaderInstanceSetNumber(shaderInstance(), name, RvShaderWriteNumber, values, kRvEncodingVec2);
}

void KuGraphicsDrawable::setShaderMatrix(const char* name, const KuMatrix& matrix) {
    RvShaderInstanceSetNumber(shaderInstance(), name, RvShaderWriteNumber, matrix.m, kRvEncodingMat4);
}

void KuGraphicsDrawable::setShaderSymbolic(const char* name, const char* symbol) {
    // A null symbol is ignored and the previous value is kept.
    if (!symbol) return;
    RvString* value = RvNewString(symbol);
    RvShaderInstanceSetValue(shaderInstance(), name, value);
    KuRelease(value);
}

void KuGraphicsDrawable::setTextureSampler(const char* name, KuGraphicsTexture* texture) {
    // A texture object whose layer texture is not loaded leaves the previous sampler value in
    // place, as a null texture does.
    if (!texture || !texture->texture) return;
    RvShaderInstanceSetValue(shaderInstance(), name, texture->texture);
}

void KuGraphicsDrawable::update() {
    if (instance) RvRenderInstanceUpdate(instance, KuSharedRvRenderer());
}

void KuGraphicsDrawable::draw() {
    if (instance) RvRenderInstanceDraw(instance, KuSharedRvRenderer());
}

// >>writer

void KuGraphicsDrawable::MeshWriter::setVertex(unsigned i, float x, float y) {
    // Each setter returns silently for a stream the begin call did not open or an index past the
    // count. For example, a beginVertices writer has null texcoords, so setTexcoord does nothing.
    if (!positions || i >= vertexCount) return;
    positions[2 * i] = x;
    positions[2 * i + 1] = y;
}

void KuGraphicsDrawable::MeshWriter::setTexcoord(unsigned i, float u, float v) {
    if (!texcoords || i >= vertexCount) return;
    texcoords[2 * i] = u;
    texcoords[2 * i + 1] = v;
}

void KuGraphicsDrawable::MeshWriter::setColor(unsigned i, float r, float g, float b, float a) {
    if (!colors || i >= vertexCount) return;
    // The offset is computed in size_t, so 4 × i cannot wrap in unsigned arithmetic for large
    // vertex indexes.
    float* c = colors + 4 * static_cast<size_t>(i);
    c[0] = r;
    c[1] = g;
    c[2] = b;
    c[3] = a;
}

void KuGraphicsDrawable::MeshWriter::setColor(unsigned i, const KuColor& c) {
    setColor(i, c.red, c.green, c.blue, c.alpha);
}

void KuGraphicsDrawable::MeshWriter::setIndex(unsigned i, unsigned value) {
    if (!indices || i >= indexCount) return;
    // Indices are 16-bit: a value of 65536 is stored as 0.
    indices[i] = static_cast<uint16_t>(value);
}

void KuGraphicsDrawable::MeshWriter::setIndices(const unsigned short* values, unsigned count) {
    if (!indices || !values) return;
    // Extra values beyond the writer's index count are dropped; fewer leave the remaining indices
    // as they were.
    if (count > indexCount) count = indexCount;
    memcpy(indices, values, static_cast<size_t>(count) * sizeof(uint16_t));
}

// >>begin and end

void KuGraphicsDrawable::setStreams(int streamCount, unsigned vertexCount) {
    RvVertexBuffer* vb = vertexBuffer();
    // Vertex counts beyond what 16-bit indices and int sizes address are cut.
    if (vertexCount > 0x1000000) vertexCount = 0x1000000;
    RvVertexBufferSetStreams(vb, streamCount, static_cast<int>(vertexCount));
}

KuGraphicsDrawable::MeshWriter KuGraphicsDrawable::beginQuads(unsigned quads) {
    MeshWriter writer;
    RvVertexBuffer* vb = vertexBuffer();
    if (!vb) return writer;
    // Ending here resets `writer`, which is still empty, and unlocks the previous writer's buffers
    // before this one relocks them.
    if (writerOpen) end(writer);
    RvGraphicsResourceWriteLock(vb);
    writerOpen = true;
    writerHasIndices = false;
    // Capping quads at 0x400000 keeps quads × 4 at or below 0x1000000, so the product neither
    // wraps nor exceeds setStreams' cut.
    if (quads > 0x400000) quads = 0x400000;
    setStreams(2, quads * 4);
    RvVertexBufferSetStreamData(vb, 0, "position", kRvVertexPosition2f, nullptr);
    RvVertexBufferSetStreamData(vb, 1, "texcoord", kRvVertexTexCoord2f, nullptr);
    // The count is read back from the buffer rather than taken from quads × 4, so the writer's
    // bounds match the storage the layer actually allocated.
    writer.vertexCount = static_cast<unsigned>(RvVertexBufferGetVertexCount(vb));
    if (writer.vertexCount) {
        writer.positions = static_cast<float*>(RvVertexBufferGetMutableStreamDataPtr(vb, 0));
        writer.texcoords = static_cast<float*>(RvVertexBufferGetMutableStreamDataPtr(vb, 1));
    }
    return writer;
}

KuGraphicsDrawable::MeshWriter KuGraphicsDrawable::beginIndexedQuads(unsigned quads, unsigned indexCount) {
    MeshWriter writer = beginQuads(quads);
    RvIndexBuffer* ib = indexBuffer();
    // Without an index buffer (mesh made without kKuMeshIndexed), or when the vertex begin failed,
    // the plain quad writer is returned with indexCount 0.
    if (!writerOpen || !ib) return writer;
    RvGraphicsResourceWriteLock(ib);
    writerHasIndices = true;
    if (indexCount > 0x1000000) indexCount = 0x1000000;
    // Passing null data makes the layer size storage for indexCount 16-bit indices, which the
    // writer then fills through the mutable pointer.
    RvIndexBufferSetData(ib, kRvIndex16, static_cast<int>(indexCount), nullptr);
    writer.indexCount = static_cast<unsigned>(RvIndexBufferGetIndexCount(ib));
    if (writer.indexCount) writer.indices = static_cast<uint16_t*>(RvIndexBufferGetMutableDataPtr(ib));
    return writer;
}

KuGraphicsDrawable::MeshWriter KuGraphicsDrawable::beginVertices(unsigned vertices) {
    MeshWriter writer;
    RvVertexBuffer* vb = vertexBuffer();
    if (!vb) return writer;
    if (writerOpen) end(writer);
    RvGraphicsResourceWriteLock(vb);
    writerOpen = true;
    writerHasIndices = false;
    setStreams(1, vertices);
    RvVertexBufferSetStreamData(vb, 0, "position", kRvVertexPosition2f, nullptr);
    writer.vertexCount = static_cast<unsigned>(RvVertexBufferGetVertexCount(vb));
    if (writer.vertexCount)
        writer.positions = static_cast<float*>(RvVertexBufferGetMutableStreamDataPtr(vb, 0));
    return writer;
}

void KuGraphicsDrawable::end(MeshWriter& writer) {
    if (writerOpen) {
        // Unlocking runs in reverse lock order: the indices, if locked, before the vertices.
        if (writerHasIndices) RvGraphicsResourceUnlock(indexBuffer());
        RvGraphicsResourceUnlock(vertexBuffer());
    }
    writerOpen = false;
    writerHasIndices = false;
    // Clearing the writer drops its pointers, so the caller cannot write into storage that is no
    // longer locked.
    writer = MeshWriter{};
}

// >>whole meshes

void KuGraphicsDrawable::writeUnitSquare(bool flip) {
    MeshWriter w = beginQuads(1);
    // The corners follow the mesh order of _Quad2f: top left, top right, bottom left, bottom right
    // in a −1 to 1 square.
    static const float corners[4][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
    static const float coords[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (unsigned i = 0; i < 4; i++) {
        w.setVertex(i, corners[i][0], corners[i][1]);
        // Without flip the top corners get v = 0; with flip v becomes 1 − v, so the top corners
        // get 1 and the bottom ones 0.
        w.setTexcoord(i, coords[i][0], flip ? 1 - coords[i][1] : coords[i][1]);
    }
    end(w);
}

void KuGraphicsDrawable::writeQuads(const _Quad2f* positions, const _Quad2f* texcoords, unsigned quads,
                                    const unsigned short* indices, unsigned indexCount) {
    MeshWriter w = indices ? beginIndexedQuads(quads, indexCount) : beginQuads(quads);
    // Only the quads the writer really holds are filled. For example, a request for 0x500000 quads
    // is capped to 0x400000, and the loop stops there.
    unsigned written = w.vertexCount / 4;
    for (unsigned q = 0; q < written; q++)
        for (unsigned c = 0; c < 4; c++) {
            if (positions) w.setVertex(q * 4 + c, positions[q].corners[c].x, positions[q].corners[c].y);
            if (texcoords) w.setTexcoord(q * 4 + c, texcoords[q].corners[c].x, texcoords[q].corners[c].y);
        }
    // setIndices copies at most the writer's index count, so an indexCount above the allocated
    // indices is cut.
    if (indices) w.setIndices(indices, indexCount);
    end(w);
}

void KuGraphicsDrawable::writeVTIStruct(VTIStruct* vti, int quadsToIndex) {
    RvVertexBuffer* vb = vertexBuffer();
    if (!vb) return;
    // A null description, quadsToIndex <= 0 or a glyph count <= 0 all give 0 quads, and the
    // buffers are still reset to empty below.
    unsigned quads = (vti && quadsToIndex > 0 && vti->count > 0) ? static_cast<unsigned>(vti->count) : 0;
    unsigned indexed = quads ? static_cast<unsigned>(quadsToIndex) : 0;
    // For example, count 10 with quadsToIndex 25 writes 10 quads and 60 indices.
    if (indexed > quads) indexed = quads;  // never index vertices the description does not have
    // Oversized descriptions are dropped whole rather than truncated, leaving both buffers empty.
    if (quads > 0x400000) quads = indexed = 0;
    {
        // The vertex lock is scoped so it is released before the index buffer is locked below.
        RvResourceLock lock(vb, kRvLockWrite);
        RvVertexBufferSetStreams(vb, 3, static_cast<int>(quads * 4));
        RvVertexBufferSetStreamData(vb, 0, "position", kRvVertexPosition2f, nullptr);
        RvVertexBufferSetStreamData(vb, 1, "texcoord", kRvVertexTexCoord2f, nullptr);
        RvVertexBufferSetStreamData(vb, 2, "vtxcolor", kRvVertexColor4f, nullptr);
        // Each stream is copied only when its array is present; a missing one leaves that stream's
        // new storage unwritten.
        if (quads) {
            size_t points = static_cast<size_t>(quads) * 4;
            if (vti->vertices)
                memcpy(RvVertexBufferGetMutableStreamDataPtr(vb, 0), vti->vertices, points * sizeof(KuPoint));
            if (vti->texcoords)
                memcpy(RvVertexBufferGetMutableStreamDataPtr(vb, 1), vti->texcoords,
                       points * sizeof(KuPoint));
            if (vti->colors)
                memcpy(RvVertexBufferGetMutableStreamDataPtr(vb, 2), vti->colors, points * sizeof(KuColor));
        }
    }
    // A mesh made without kKuMeshIndexed gets only the vertices.
    RvIndexBuffer* ib = indexBuffer();
    if (!ib) return;
    RvResourceLock lock(ib, kRvLockWrite);
    RvIndexBufferSetData(ib, kRvIndex16, static_cast<int>(indexed * 6), nullptr);
    if (indexed && vti->indices)
        memcpy(RvIndexBufferGetMutableDataPtr(ib), vti->indices,
               static_cast<size_t>(indexed) * 6 * sizeof(uint16_t));
}

// >>particles

namespace {

// 0x3FFF × 4 = 65532 corners, so the largest index, 65531, fits in 16 bits.
constexpr unsigned kMostQuads = 0x3FFF;  // 16-bit indices reach 4 x 16 383 corners

// The quads' corners as three interleaved streams over `data`: position, colour, texture coordinates.
void setQuadStreams(RvVertexBuffer* vb, RvData* data, unsigned quads) {
    // Offsets 0, 8 and 12 with stride 20 follow KuQuadVertex: two floats, four colour bytes, then
    // two floats.
    RvVertexBufferSetStreams(vb, 3, static_cast<int>(quads * 4));
    const int stride = sizeof(KuQuadVertex);
    RvVertexBufferSetInterleavedStreamData(vb, 0, "position", kRvVertexPosition2f, data, 0, stride);
    RvVertexBufferSetInterleavedStreamData(vb, 1, "vtxcolor", kRvVertexColor4ub, data, 8, stride);
    RvVertexBufferSetInterleavedStreamData(vb, 2, "texcoord", kRvVertexTexCoord2f, data, 12, stride);
}

// Two triangles per quad: corners 0 1 2 and 3 2 1.
void setQuadIndices(RvIndexBuffer* ib, unsigned quads) {
    RvIndexBufferSetData(ib, kRvIndex16, static_cast<int>(quads * 6), nullptr);
    auto* indices = quads ? static_cast<uint16_t*>(RvIndexBufferGetMutableDataPtr(ib)) : nullptr;
    // Quad q uses corners 4q to 4q + 3. For example, quad 2 gets 8 9 10 11 10 9.
    static const uint16_t pattern[6] = {0, 1, 2, 3, 2, 1};
    for (unsigned q = 0; indices && q < quads; q++)
        for (unsigned k = 0; k < 6; k++)
            indices[q * 6 + k] = static_cast<uint16_t>(pattern[k] + 4 * q);
}

}  // namespace

void KuGraphicsDrawable::writeParticles(const KuQuadSprite* sprites, unsigned count) {
    RvVertexBuffer* vb = vertexBuffer();
    if (!vb) return;
    // A null array gives 0 quads, and a count above kMostQuads is cut to it, so setQuadIndices
    // never exceeds 16-bit indices.
    if (!sprites || count > kMostQuads) count = sprites ? kMostQuads : 0;
    {
        RvResourceLock lock(vb, kRvLockWrite);
        // The data object spans exactly count sprites of 80 bytes from the caller's array.
        RvData* data = RvNewDataNoCopy(sprites, static_cast<size_t>(count) * sizeof(KuQuadSprite));
        setQuadStreams(vb, data, count);
        KuRelease(data);
    }
    if (RvIndexBuffer* ib = indexBuffer()) {
        RvResourceLock lock(ib, kRvLockWrite);
        setQuadIndices(ib, count);
    }
    // A single submesh with a count of 0 stands for the whole mesh, and the full mask enables it,
    // until updateParticles narrows the range.
    RvMesh* mesh = RvMeshInstanceGetMesh(instance);
    RvMeshInstanceSetSubmeshMask(instance, 0xFFFFFFFFu);
    RvSubmesh all{4, 0, 0};
    RvResourceLock lock(mesh, kRvLockWrite);
    RvMeshSetSubmeshes(mesh, &all, 1);
}

void KuDrawTexturedQuads(KuGraphicsTexture* texture, const KuQuadSprite* quads, int count, KuColor color,
                         const KuMatrix& textureMatrix) {
    RvGraphicsDevice* device = KuSharedRvDevice();
    RvRenderer* renderer = KuSharedRvRenderer();
    // Any missing piece (texture, device, renderer or the particle program) draws nothing.
    if (count <= 0 || !quads || !texture || !texture->texture || !device || !renderer || !particleShaderProgram)
        return;
    const float tint[4] = {color.red, color.green, color.blue, color.alpha};
    // Quads are drawn in batches of at most kMostQuads. For example, 40000 quads make batches of
    // 16383, 16383 and 7234.
    for (unsigned first = 0; first < static_cast<unsigned>(count); first += kMostQuads) {
        const unsigned n = std::min(kMostQuads, static_cast<unsigned>(count) - first);
        // Fresh buffers per call: the recorded frame keeps them until it has run.
        RvData* data = RvNewData(quads + first, static_cast<size_t>(n) * sizeof(KuQuadSprite));
        RvVertexBuffer* vertices = RvNewVertexBuffer(device, kRvAccessDynamic);
        setQuadStreams(vertices, data, n);
        RvIndexBuffer* indices = RvNewIndexBuffer(device, kRvAccessDynamic);
        setQuadIndices(indices, n);
        RvMesh* mesh = RvNewMesh(device, 4, vertices, indices, particleShaderProgram->shader.shader);
        RvMeshInstance* instance = mesh ? RvNewRenderInstance(mesh, nullptr) : nullptr;
        if (instance) {
            RvShaderInstance* values = RvMeshInstanceGetShaderInstance(instance);
            // Each batch reads KuProjectTopMatrix() anew; its static result is copied into the
            // values at once, before anything else can overwrite it.
            RvShaderInstanceSetNumber(values, "modelViewProj", RvShaderWriteNumber, KuProjectTopMatrix()->m,
                                      kRvEncodingMat4);
            RvShaderInstanceSetNumber(values, "color", RvShaderWriteNumber, tint, kRvEncodingVec4);
            RvShaderInstanceSetNumber(values, "textureMatrix", RvShaderWriteNumber, textureMatrix.m,
                                      kRvEncodingMat4);
            RvShaderInstanceSetValue(values, "colorMap", texture->texture);
            RvRenderInstanceUpdate(instance, renderer);
            RvRenderInstanceDraw(instance, renderer);
        }
        // Releasing is null-tolerant here as in createMesh: a failed mesh or instance skips the
        // draw, but the remaining objects are still released.
        KuRelease(instance);
        KuRelease(mesh);
        KuRelease(indices);
        KuRelease(vertices);
        KuRelease(data);
    }
}

void KuGraphicsDrawable::updateParticles(unsigned first, unsigned count) {
    RvVertexBuffer* vb = vertexBuffer();
    if (!vb) return;
    RvMesh* mesh = RvMeshInstanceGetMesh(instance);
    // A submesh count of 0 means "all" to the layer: no live quads must draw nothing instead.
    RvMeshInstanceSetSubmeshMask(instance, count ? 0xFFFFFFFFu : 0u);
    {
        // The range is in indices, six per quad. For example, first 3 and count 5 draw indices 18
        // to 47, the quads 3 to 7.
        RvSubmesh range{4, static_cast<int>(first * 6), static_cast<int>(count * 6)};
        RvResourceLock lock(mesh, kRvLockWrite);
        RvMeshSetSubmeshes(mesh, &range, 1);
    }
    // All three interleaved streams from setQuadStreams are marked, so the layer reads the sprites
    // again after the caller changed them in place.
    RvResourceLock lock(vb, kRvLockWrite);
    for (int i = 0; i < 3; i++)
        RvVertexBufferSetNeedsUpdate(vb, i);
}

// The UI glue's renderer side: the font texture and the draw lists drawn through the renderer
// layer. Each command list becomes one vertex and one index buffer that refer to ImGui's own arrays
// (the recorded frame runs before the next UI frame can change them); its commands share the
// buffers and one projection number and differ only in their submesh and scissor rectangle.
#include <imgui.h>

#include "KuGraphics.h"
#include "KuImGui.h"
#include "RvBuffers.h"
#include "RvMesh.h"
#include "RvRenderer.h"
#include "RvRuntime.h"
#include "RvShader.h"
#include "RvTexture.h"

namespace {

// Replaced by CreateDeviceObjects and released by InvalidateDeviceObjects. ImGui holds the same
// pointer as its font texture identifier.
KuGraphicsTexture* fontTexture = nullptr;  // owned

// The primitive type given to each mesh and submesh.
constexpr int kTriangles = 4;

}  // namespace

bool ImGui_ImplSdlKuGraphics_CreateDeviceObjects() {
    ImGuiIO& io = ImGui::GetIO();
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    io.Fonts->GetTexDataAsAlpha8(&pixels, &width, &height);
    // Fails without atlas pixels or a device, and then leaves any earlier texture in place.
    if (!pixels || !KuSharedRvDevice()) return false;
    KuGraphicsTexture* texture = new KuGraphicsTexture;
    if (!texture->createWithAlpha8(pixels, static_cast<unsigned>(width), static_cast<unsigned>(height),
                                   false)) {
        // On failure only the new texture is released, so the old font texture stays in use.
        KuRelease(texture);
        return false;
    }
    KuRelease(fontTexture);
    fontTexture = texture;
    // RenderDrawData casts this identifier back to a KuGraphicsTexture.
    io.Fonts->SetTexID(static_cast<ImTextureID>(fontTexture));
    return true;
}

void ImGui_ImplSdlKuGraphics_InvalidateDeviceObjects() {
    // The identifier is cleared before the texture goes, so the atlas never refers to a released
    // texture.
    if (ImGui::GetCurrentContext()) ImGui::GetIO().Fonts->SetTexID(nullptr);
    KuRelease(fontTexture);
    fontTexture = nullptr;
}

void ImGui_ImplSdlKuGraphics_RenderDrawData(ImDrawData* drawData) {
    if (!drawData || drawData->CmdListsCount == 0) return;
    const ImGuiIO& io = ImGui::GetIO();
    // The framebuffer size is the display size times the scale. For example, 800×600 at scale 2
    // gives 1600×1200. A zero size returns before any pass begins.
    int framebufferWidth = static_cast<int>(drawData->DisplaySize.x * io.DisplayFramebufferScale.x);
    int framebufferHeight = static_cast<int>(drawData->DisplaySize.y * io.DisplayFramebufferScale.y);
    if (framebufferWidth <= 0 || framebufferHeight <= 0) return;
    // Converts the clip rectangles to framebuffer pixels, the units the scissor below uses.
    drawData->ScaleClipRects(io.DisplayFramebufferScale);

    KuGraphics* graphics = KuGraphics::SharedObject();
    KuGraphicsRenderer* renderer = graphics ? graphics->renderer : nullptr;
    RvGraphicsDevice* device = KuSharedRvDevice();
    RvRenderer* rv = KuSharedRvRenderer();
    if (!renderer || !device || !rv || !textureMaskShaderProgram || !colorShaderProgram) return;
    // Null target and no clear colour: the drawing goes on top of the window's current contents.
    if (!renderer->beginPass(nullptr, nullptr, nullptr)) return;

    // y grows downwards, as the UI lays itself out.
    RvMatrix4 ortho = RvMatrix4Ortho(0, drawData->DisplaySize.x, drawData->DisplaySize.y, 0, -1, 1);
    // One number serves every command and is released only after all lists are drawn.
    RvNumber* projection = RvNewNumber(ortho.m, kRvEncodingMat4);
    renderer->setViewport(KuViewportRect{0, 0, framebufferWidth, framebufferHeight});
    RvShader* maskShader = textureMaskShaderProgram->shader.shader;
    RvShader* colorShader = colorShaderProgram->shader.shader;

    for (int n = 0; n < drawData->CmdListsCount; n++) {
        const ImDrawList* list = drawData->CmdLists[n];
        int vertexCount = list->VtxBuffer.Size, indexCount = list->IdxBuffer.Size;
        if (vertexCount == 0 || indexCount == 0) continue;

        // The data refers to ImGui's vertex array without copying it, so that array must stay
        // unchanged until the recorded frame executes.
        RvData* vertexData = RvNewDataNoCopy(list->VtxBuffer.Data, sizeof(ImDrawVert) * vertexCount);
        RvVertexBuffer* vertices = RvNewVertexBuffer(device, kRvAccessDynamic);
        // Three streams read the same data with stride sizeof(ImDrawVert), each at its field's
        // offset.
        RvVertexBufferSetStreams(vertices, 3, vertexCount);
        const int stride = static_cast<int>(sizeof(ImDrawVert));
        RvVertexBufferSetInterleavedStreamData(vertices, 0, "position", kRvVertexPosition2f, vertexData,
                                               IM_OFFSETOF(ImDrawVert, pos), stride);
        RvVertexBufferSetInterleavedStreamData(vertices, 1, "texcoord", kRvVertexTexCoord2f, vertexData,
                                               IM_OFFSETOF(ImDrawVert, uv), stride);
        RvVertexBufferSetInterleavedStreamData(vertices, 2, "vtxcolor", kRvVertexColor4ub, vertexData,
                                               IM_OFFSETOF(ImDrawVert, col), stride);
        RvData* indexData = RvNewDataNoCopy(list->IdxBuffer.Data, sizeof(ImDrawIdx) * indexCount);
        RvIndexBuffer* indices = RvNewIndexBuffer(device, kRvAccessDynamic);
        RvIndexBufferSetData(indices, kRvIndex16, indexCount, indexData);

        // Each command's submesh starts where the previous one ended. Counts 6 and 12 give firsts
        // 0 and 6. Callback commands advance it too.
        int indexOffset = 0;
        for (int c = 0; c < list->CmdBuffer.Size; c++) {
            const ImDrawCmd& cmd = list->CmdBuffer[c];
            if (cmd.UserCallback) {
                // The reset sentinel is not called, but its elements are still counted.
                if (cmd.UserCallback != ImDrawCallback_ResetRenderState) cmd.UserCallback(list, &cmd);
                indexOffset += static_cast<int>(cmd.ElemCount);
                continue;
            }
            auto* texture = static_cast<KuGraphicsTexture*>(cmd.TextureId);
            // Commands without a texture identifier, or whose texture has no underlying texture,
            // use the colour shader.
            bool textured = texture && texture->texture;
            RvMesh* mesh =
                RvNewMesh(device, kTriangles, vertices, indices, textured ? maskShader : colorShader);
            RvSubmesh submesh;
            submesh.primitiveType = kTriangles;
            submesh.first = indexOffset;
            submesh.count = static_cast<int>(cmd.ElemCount);
            RvMeshSetSubmeshes(mesh, &submesh, 1);
            RvMeshInstance* instance = RvNewRenderInstance(mesh, nullptr);
            RvShaderInstance* values = RvMeshInstanceGetShaderInstance(instance);
            RvShaderInstanceSetValue(values, "modelViewProj", projection);
            if (textured) RvShaderInstanceSetValue(values, "colorMap", texture->texture);

            // Clip rectangles are in framebuffer pixels from the top left; the scissor counts from
            // the bottom left.
            int clipX = static_cast<int>(cmd.ClipRect.x), clipY = static_cast<int>(cmd.ClipRect.y);
            int clipW = static_cast<int>(cmd.ClipRect.z - cmd.ClipRect.x);
            int clipH = static_cast<int>(cmd.ClipRect.w - cmd.ClipRect.y);
            // An empty clip rectangle skips the draw, but the mesh is still released and the
            // offset still advances.
            if (clipW > 0 && clipH > 0) {
                renderer->setScissor(
                    true, KuViewportRect{clipX, framebufferHeight - (clipY + clipH), clipW, clipH});
                RvRenderInstanceUpdate(instance, rv);
                RvRenderInstanceDraw(instance, rv);
            }
            KuRelease(instance);
            KuRelease(mesh);
            indexOffset += static_cast<int>(cmd.ElemCount);
        }
        // Released only after every command of the list has used them.
        KuRelease(indices);
        KuRelease(indexData);
        KuRelease(vertices);
        KuRelease(vertexData);
    }
    // Turns the scissor off so the last clip rectangle does not limit later drawing.
    renderer->setScissor(false);
    KuRelease(projection);
    renderer->endPass();
}

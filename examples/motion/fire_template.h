// The motion example's fire: a particle-designer template and its soft round texture, kept in
// code so that the sample project folder holds only what its art tool makes. The example writes
// both into a folder of its own at start; the tests read the same template.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

constexpr const char* kFireTemplate = R"J({
  "emitterType": 0,
  "maxParticles": 400,
  "duration": -1,
  "particleLifespan": 1.1,
  "particleLifespanVariance": 0.35,
  "angle": 90,
  "angleVariance": 12,
  "speed": 70,
  "speedVariance": 25,
  "sourcePositionx": 0,
  "sourcePositiony": 0,
  "sourcePositionVariancex": 26,
  "sourcePositionVariancey": 4,
  "gravityx": 0,
  "gravityy": 40,
  "radialAcceleration": 0,
  "radialAccelVariance": 0,
  "tangentialAcceleration": 0,
  "tangentialAccelVariance": 30,
  "startParticleSize": 46,
  "startParticleSizeVariance": 10,
  "finishParticleSize": 10,
  "finishParticleSizeVariance": 4,
  "startColorRed": 1,
  "startColorGreen": 0.85,
  "startColorBlue": 0.35,
  "startColorAlpha": 0.9,
  "startColorVarianceRed": 0,
  "startColorVarianceGreen": 0.08,
  "startColorVarianceBlue": 0.08,
  "startColorVarianceAlpha": 0.05,
  "middleColor": "{1,0.45,0.08,0.75}",
  "colorInOutPercents": "{0.15,0.55}",
  "finishColorRed": 0.45,
  "finishColorGreen": 0.05,
  "finishColorBlue": 0.02,
  "finishColorAlpha": 0,
  "finishColorVarianceRed": 0,
  "finishColorVarianceGreen": 0,
  "finishColorVarianceBlue": 0,
  "finishColorVarianceAlpha": 0,
  "rotationStart": 0,
  "rotationStartVariance": 40,
  "rotationEnd": 0,
  "rotationEndVariance": 90,
  "blendFuncSource": 770,
  "blendFuncDestination": 1,
  "maxRadius": 0,
  "maxRadiusVariance": 0,
  "minRadius": 0,
  "minRadiusVariance": 0,
  "rotatePerSecond": 0,
  "rotatePerSecondVariance": 0,
  "textureFileName": "spark.png"
})J";

// The texture the template names ("spark.png"): white, its alpha falling off from the centre.
inline std::vector<uint8_t> sparkPixels(int size) {
    std::vector<uint8_t> rgba(static_cast<size_t>(size) * size * 4, 255);
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++) {
            const float d = std::hypot(x + 0.5f - size / 2.0f, y + 0.5f - size / 2.0f) / (size / 2.0f);
            const float a = d < 1 ? (1 - d) * (1 - d) : 0;
            rgba[(static_cast<size_t>(y) * size + x) * 4 + 3] = static_cast<uint8_t>(std::lround(a * 255));
        }
    return rgba;
}

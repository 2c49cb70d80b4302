// Video frames to RGB: reads a frame's samples where the surface keeps
// them (planes one after the other in one image) and converts them with
// the matrix the device works out from the frame's colour information.
// The texture coordinate carries the frame's pixel position. Samples are
// loaded whole, without filtering: every read is of one known sample.
//   size = (image width, image rows, 1 / image width, 1 / image rows)
//   frame = (layout, frame height, 0, 0): 0 NV12 and P010, 1 YV12, 2 YUY2, 3 UYVY
//   rowR, rowG, rowB: rows of the matrix taking (Y, Cb, Cr, 1) on the 8-bit
//   scale to red, green and blue
//   scale = (the factor from a sample to the 8-bit scale, 0, 0, 0)
Texture2D<float4> image : register(t0);

cbuffer Conversion : register(b0) {
  float4 size;
  float4 frame;
  float4 rowR;
  float4 rowG;
  float4 rowB;
  float4 scale;
};

float4 Fetch(float x, float y) {
  return image.Load(int3(int(x), int(y), 0));
}

float4 main(float4 place : SV_Position, float2 position : TEXCOORD0) : SV_Target {
  float x = floor(position.x);
  float y = floor(position.y);
  float height = frame.y;
  float even = floor(x / 2) * 2;
  float3 yuv;
  if (frame.x < 0.5) {
    float row = height + floor(y / 2);
    yuv = float3(Fetch(x, y).r, Fetch(even, row).r, Fetch(even + 1, row).r);
  } else if (frame.x < 1.5) {
    // Cr plane, then Cb plane, each half as wide with two of its rows to a row of the image.
    float halfWidth = size.x / 2;
    float cx = floor(x / 2);
    float cy = floor(y / 2);
    float v = cy;
    float u = cy + floor(height / 2);
    float vRow = height + floor(v / 2);
    float uRow = height + floor(u / 2);
    float vColumn = (v - floor(v / 2) * 2) * halfWidth + cx;
    float uColumn = (u - floor(u / 2) * 2) * halfWidth + cx;
    yuv = float3(Fetch(x, y).r, Fetch(uColumn, uRow).r, Fetch(vColumn, vRow).r);
  } else if (frame.x < 2.5) {
    yuv = float3(Fetch(x, y).r, Fetch(even, y).g, Fetch(even + 1, y).g);
  } else {
    yuv = float3(Fetch(x, y).g, Fetch(even, y).r, Fetch(even + 1, y).r);
  }
  float4 code = float4(yuv * scale.x, 1);
  return saturate(float4(dot(rowR, code), dot(rowG, code), dot(rowB, code), 1));
}

// The vertex stage of vertices the program has already transformed
// (D3DFVF_XYZRHW): window pixels to clip space over the viewport, with w
// taken back from the reciprocal the vertex carries so that colours and
// texture coordinates are interpolated with perspective.
// c0 = (2 / viewport width, 2 / viewport height, viewport left, viewport top)
float4 viewport : register(c0);

struct Output {
  float4 position : SV_Position;
  float4 diffuse : COLOR0;
  float4 specular : COLOR1;
  float4 t0 : TEXCOORD0;
  float4 t1 : TEXCOORD1;
  float4 t2 : TEXCOORD2;
  float4 t3 : TEXCOORD3;
  float4 t4 : TEXCOORD4;
  float4 t5 : TEXCOORD5;
  float4 t6 : TEXCOORD6;
  float4 t7 : TEXCOORD7;
};

Output main(float4 position : POSITION, float4 diffuse : COLOR0, float4 specular : COLOR1, float4 t0 : TEXCOORD0,
            float4 t1 : TEXCOORD1, float4 t2 : TEXCOORD2, float4 t3 : TEXCOORD3, float4 t4 : TEXCOORD4,
            float4 t5 : TEXCOORD5, float4 t6 : TEXCOORD6, float4 t7 : TEXCOORD7) {
  Output output;
  float w = position.w != 0.0 ? 1.0 / position.w : 1.0;
  float2 ndc = (position.xy - viewport.zw) * viewport.xy - 1.0;
  output.position = float4(ndc * w, position.z * w, w);
  output.diffuse = diffuse;
  output.specular = specular;
  output.t0 = t0;
  output.t1 = t1;
  output.t2 = t2;
  output.t3 = t3;
  output.t4 = t4;
  output.t5 = t5;
  output.t6 = t6;
  output.t7 = t7;
  return output;
}

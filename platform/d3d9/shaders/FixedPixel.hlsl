// The first texture stage of the fixed-function pipeline, for drawing
// without a pixel shader. The device turns the stage's operation and
// arguments into weights, so one shader serves every combination it takes:
//   argument = diffuse * w.x + texture * w.y + factor * w.z
//   result   = arg1 * op.x + arg2 * op.y + arg1 * arg2 * op.z
// The alpha test keeps a pixel whose alpha (0-255) compares with the
// reference as one of the comparisons weighted 1 in alphaTest.xyz (less,
// equal, greater); alphaTest.w is the reference.
sampler s0 : register(s0);
float4 colorOp : register(c0);
float4 alphaOp : register(c1);
float4 colorArg1 : register(c2);
float4 colorArg2 : register(c3);
float4 alphaArg1 : register(c4);
float4 alphaArg2 : register(c5);
float4 factor : register(c6);
float4 alphaTest : register(c7);

float4 main(float4 diffuse : COLOR0, float4 uv : TEXCOORD0) : COLOR {
  float4 texel = tex2D(s0, uv.xy);
  float3 c1 = diffuse.rgb * colorArg1.x + texel.rgb * colorArg1.y + factor.rgb * colorArg1.z;
  float3 c2 = diffuse.rgb * colorArg2.x + texel.rgb * colorArg2.y + factor.rgb * colorArg2.z;
  float a1 = diffuse.a * alphaArg1.x + texel.a * alphaArg1.y + factor.a * alphaArg1.z;
  float a2 = diffuse.a * alphaArg2.x + texel.a * alphaArg2.y + factor.a * alphaArg2.z;
  float3 color = c1 * colorOp.x + c2 * colorOp.y + c1 * c2 * colorOp.z;
  float alpha = a1 * alphaOp.x + a2 * alphaOp.y + a1 * a2 * alphaOp.z;
  float4 result = saturate(float4(color, alpha));
  float level = floor(result.a * 255.0 + 0.5);
  float pass = alphaTest.x * (level < alphaTest.w ? 1.0 : 0.0) + alphaTest.y * (level == alphaTest.w ? 1.0 : 0.0) +
               alphaTest.z * (level > alphaTest.w ? 1.0 : 0.0);
  clip(pass - 0.5);
  return result;
}

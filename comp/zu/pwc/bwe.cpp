/*
 * Replaces the upper bands of an MDCT frame with parameters: a gain over power folded up from
 * lower lines (mode 0), a noise power (mode 1) or both (mode 2). For each window,
 * search_parameters computes line powers, folds them upward with patch, then codes band by band
 * and zeroes the lines of the bands it replaced. Bands whose gain reaches off_code keep their
 * lines, and pack_lines later moves those bands together in the integer spectrum. Both steps take
 * their sizes from geometry and must derive the same off value from the recorded gain step.
 */
#include "comp/zu/pwc/bwe.h"

#include <algorithm>
#include <cmath>

namespace vimo::zu::pwc::bwe {

namespace {

// clang-format off
constexpr float kThreshold32k_8[] = {4.76778e-09F, 2.169539e-10F, 3.2952538e-10F, 4.2757134e-10F, 5.215047e-10F, 8.868644e-10F, 2.369336e-09F, 1.090161e-08F};
constexpr float kThreshold44k_8[] = {4.7119055e-09F, 2.1901395e-10F, 5.7927935e-10F, 7.922093e-10F, 2.1891076e-09F, 1.6176193e-08F, 3.934163e-07F, 3.801526e-05F};
constexpr float kThreshold48k_8[] = {4.6999853e-09F, 3.106718e-10F, 6.429936e-10F, 1.0634817e-09F, 4.527451e-09F, 6.8586104e-08F, 4.757445e-06F, 0.0019243713F};
constexpr float kThreshold32k_16[] = {5.2524873e-09F, 9.177924e-10F, 1.8636988e-10F, 6.966127e-11F, 1.246033e-10F, 1.9921052e-10F, 2.1279205e-10F, 2.2258545e-10F, 2.4670738e-10F, 2.9485717e-10F, 3.8629336e-10F, 5.630948e-10F, 9.2509883e-10F, 1.7320074e-09F, 3.73289e-09F, 9.350082e-09F};
constexpr float kThreshold44k_16[] = {4.9191526e-09F, 5.76544e-10F, 9.701643e-11F, 2.1178449e-10F, 2.9001695e-10F, 3.0711803e-10F, 3.6256467e-10F, 5.0088306e-10F, 8.4355034e-10F, 1.7910212e-09F, 4.931012e-09F, 1.8052804e-08F, 9.00112e-08F, 6.258971e-07F, 6.213534e-06F, 9.017133e-05F};
constexpr float kThreshold48k_16[] = {4.869209e-09F, 4.78489e-10F, 1.07552425e-10F, 2.7901717e-10F, 3.2005043e-10F, 3.5552e-10F, 4.6333007e-10F, 7.4846324e-10F, 1.5710125e-09F, 4.4513815e-09F, 1.7595486e-08F, 1.0011011e-07F, 8.449012e-07F, 1.0906719e-05F, 0.0002219425F, 0.007345977F};
// The wider tables follow the 16-band ones on a log scale over frequency.
constexpr float kThreshold32k_32[] = {8.045282e-09F, 3.3959389e-09F, 1.4195464e-09F, 6.161015e-10F, 2.7763097e-10F, 1.4572352e-10F, 8.909175e-11F, 3.6931944e-11F, 1.0774447e-10F, 1.4011196e-10F, 1.7716037e-10F, 2.0252239e-10F, 2.0931223e-10F, 2.1519925e-10F, 2.2009564e-10F, 2.2838528e-10F, 2.4044225e-10F, 2.5795238e-10F, 2.8200337e-10F, 3.154555e-10F, 3.6106954e-10F, 4.244566e-10F, 5.1246646e-10F, 6.375044e-10F, 8.171212e-10F, 1.0821277e-09F, 1.4806736e-09F, 2.0985707e-09F, 3.0808556e-09F, 4.6961044e-09F, 7.432294e-09F, 9.350082e-09F};
constexpr float kThreshold32k_64[] = {5.2524873e-09F, 5.2524873e-09F, 4.223402e-09F, 2.730595e-09F, 1.7654368e-09F, 1.1414241e-09F, 7.5196627e-10F, 5.047847e-10F, 3.3885508e-10F, 2.274688e-10F, 1.6479829e-10F, 1.2885658e-10F, 1.00753586e-10F, 7.877972e-11F, 7.4913256e-11F, 8.663496e-11F, 1.0019077e-10F, 1.1586767e-10F, 1.3213029e-10F, 1.4857579e-10F, 1.6706818e-10F, 1.8786221e-10F, 2.0085963e-10F, 2.0419892e-10F, 2.0759372e-10F, 2.1104497e-10F, 2.1399227e-10F, 2.1641304e-10F, 2.1886119e-10F, 2.2133705e-10F, 2.2546671e-10F, 2.3134163e-10F, 2.3736962e-10F, 2.4355468e-10F, 2.5226723e-10F, 2.6376565e-10F, 2.7578814e-10F, 2.8835867e-10F, 3.0498248e-10F, 3.2628814e-10F, 3.4908215e-10F, 3.7346856e-10F, 4.0492565e-10F, 4.4492965e-10F, 4.8888577e-10F, 5.371845e-10F, 5.9914557e-10F, 6.78319e-10F, 7.679548e-10F, 8.6943536e-10F, 1.0005374e-09F, 1.1703715e-09F, 1.3690337e-09F, 1.6014174e-09F, 1.9064994e-09F, 2.3099924e-09F, 2.7988807e-09F, 3.391238e-09F, 4.186889e-09F, 5.267251e-09F, 6.626384e-09F, 8.33622e-09F, 9.350082e-09F, 9.350082e-09F};
constexpr float kThreshold32k_128[] = {5.2524873e-09F, 5.2524873e-09F, 5.2524873e-09F, 5.2524873e-09F, 4.7099222e-09F, 3.787138e-09F, 3.0451492e-09F, 2.4485334e-09F, 1.9688084e-09F, 1.5830728e-09F, 1.2729118e-09F, 1.0235186e-09F, 8.30752e-10F, 6.806523e-10F, 5.576725e-10F, 4.569126e-10F, 3.7435793e-10F, 3.067192e-10F, 2.5130137e-10F, 2.0589641e-10F, 1.752525e-10F, 1.5496769e-10F, 1.3703078e-10F, 1.2116999e-10F, 1.0714503e-10F, 9.474341e-11F, 8.377722e-11F, 7.408033e-11F, 7.223955e-11F, 7.768591e-11F, 8.35429e-11F, 8.984147e-11F, 9.66149e-11F, 1.03899e-10F, 1.11732276e-10F, 1.2015612e-10F, 1.2831161e-10F, 1.360626e-10F, 1.4428184e-10F, 1.5299756e-10F, 1.6223978e-10F, 1.7204028e-10F, 1.8243283e-10F, 1.9345317e-10F, 2.0003338e-10F, 2.016893e-10F, 2.0335893e-10F, 2.0504239e-10F, 2.0673976e-10F, 2.0845121e-10F, 2.1017682e-10F, 2.119167e-10F, 2.1339132e-10F, 2.1459491e-10F, 2.1580529e-10F, 2.170225e-10F, 2.1824657e-10F, 2.1947755e-10F, 2.2071546e-10F, 2.2196037e-10F, 2.2402145e-10F, 2.2692132e-10F, 2.298587e-10F, 2.328341e-10F, 2.3584806e-10F, 2.38901e-10F, 2.4199345e-10F, 2.4512595e-10F, 2.494718e-10F, 2.5509397e-10F, 2.6084282e-10F, 2.6672123e-10F, 2.7273211e-10F, 2.7887845e-10F, 2.851633e-10F, 2.915898e-10F, 2.998771e-10F, 3.1017477e-10F, 3.208261e-10F, 3.3184316e-10F, 3.4323855e-10F, 3.5502526e-10F, 3.6721673e-10F, 3.7982684e-10F, 3.954998e-10F, 4.1457612e-10F, 4.345726e-10F, 4.5553356e-10F, 4.7750554e-10F, 5.005373e-10F, 5.2467997e-10F, 5.499871e-10F, 5.8084054e-10F, 6.1802746e-10F, 6.5759515e-10F, 6.99696e-10F, 7.4449236e-10F, 7.921566e-10F, 8.428725e-10F, 8.9683533e-10F, 9.62079e-10F, 1.0405332e-09F, 1.125385e-09F, 1.2171563e-09F, 1.3164111e-09F, 1.4237599e-09F, 1.5398625e-09F, 1.6654329e-09F, 1.8171602e-09F, 2.0002309e-09F, 2.2017452e-09F, 2.4235614e-09F, 2.6677243e-09F, 2.9364855e-09F, 3.2323233e-09F, 3.5579655e-09F, 3.953378e-09F, 4.434193e-09F, 4.973486e-09F, 5.578368e-09F, 6.256817e-09F, 7.0177797e-09F, 7.871291e-09F, 8.828609e-09F, 9.350082e-09F, 9.350082e-09F, 9.350082e-09F, 9.350082e-09F};
constexpr float kThreshold44k_32[] = {6.1892176e-09F, 2.8782323e-09F, 9.853645e-10F, 3.692629e-10F, 1.5147539e-10F, 5.163429e-11F, 1.7423361e-10F, 2.2910072e-10F, 2.6809646e-10F, 2.942008e-10F, 3.0275046e-10F, 3.2012926e-10F, 3.478287e-10F, 3.93073e-10F, 4.6200707e-10F, 5.705977e-10F, 7.4048684e-10F, 1.0182594e-09F, 1.4837246e-09F, 2.3070637e-09F, 3.8280468e-09F, 6.8208457e-09F, 1.3050962e-08F, 2.6976316e-08F, 6.023634e-08F, 1.461666e-07F, 3.8543516e-07F, 1.1109944e-06F, 3.5004973e-06F, 1.2127496e-05F, 4.6199366e-05F, 9.017133e-05F};
constexpr float kThreshold44k_64[] = {4.9191526e-09F, 4.9191526e-09F, 3.762773e-09F, 2.2016262e-09F, 1.2881877e-09F, 7.537281e-10F, 4.6140688e-10F, 2.9552027e-10F, 1.8927379e-10F, 1.2122542e-10F, 1.0696123e-10F, 1.3001356e-10F, 1.5803411e-10F, 1.9209366e-10F, 2.2027251e-10F, 2.3828275e-10F, 2.577656e-10F, 2.788414e-10F, 2.921014e-10F, 2.9631533e-10F, 3.0059005e-10F, 3.0492645e-10F, 3.1355615e-10F, 3.2684014e-10F, 3.406869e-10F, 3.5512027e-10F, 3.7751077e-10F, 4.0927672e-10F, 4.4371568e-10F, 4.8105253e-10F, 5.346052e-10F, 6.090134e-10F, 6.93778e-10F, 7.903404e-10F, 9.267972e-10F, 1.1187477e-09F, 1.3504533e-09F, 1.6301479e-09F, 2.032732e-09F, 2.618418e-09F, 3.372856e-09F, 4.3446686e-09F, 5.7994543e-09F, 8.0221225e-09F, 1.1096638e-08F, 1.5349478e-08F, 2.2068035e-08F, 3.2976278e-08F, 4.927647e-08F, 7.3633856e-08F, 1.1470236e-07F, 1.8626187e-07F, 3.0246528e-07F, 4.911647e-07F, 8.338874e-07F, 1.4801861e-06F, 2.6273945e-06F, 4.6637388e-06F, 8.680703e-06F, 1.6942884e-05F, 3.3068904e-05F, 6.454346e-05F, 9.017133e-05F, 9.017133e-05F};
constexpr float kThreshold44k_128[] = {4.9191526e-09F, 4.9191526e-09F, 4.9191526e-09F, 4.9191526e-09F, 4.302285e-09F, 3.290917e-09F, 2.5172986e-09F, 1.9255397e-09F, 1.4728898e-09F, 1.1266474e-09F, 8.6179863e-10F, 6.592097e-10F, 5.157726e-10F, 4.1277165e-10F, 3.3034023e-10F, 2.6437055e-10F, 2.1157516e-10F, 1.6932312e-10F, 1.3550892e-10F, 1.0844749e-10F, 1.0186755e-10F, 1.1230962e-10F, 1.2382206e-10F, 1.3651462e-10F, 1.5050824e-10F, 1.6593629e-10F, 1.8294583e-10F, 2.0169894e-10F, 2.1598681e-10F, 2.2464325e-10F, 2.3364663e-10F, 2.4301086e-10F, 2.527504e-10F, 2.6288027e-10F, 2.7341615e-10F, 2.8437427e-10F, 2.9105732e-10F, 2.9314923e-10F, 2.9525618e-10F, 2.9737826e-10F, 2.995156e-10F, 3.0166833e-10F, 3.038365e-10F, 3.0602026e-10F, 3.103204e-10F, 3.1682565e-10F, 3.2346728e-10F, 3.3024813e-10F, 3.3717115e-10F, 3.4423928e-10F, 3.514556e-10F, 3.5882317e-10F, 3.6996226e-10F, 3.852133e-10F, 4.0109305e-10F, 4.176274e-10F, 4.3484336e-10F, 4.5276902e-10F, 4.714336e-10F, 4.908677e-10F, 5.174695e-10F, 5.523083e-10F, 5.894927e-10F, 6.291805e-10F, 6.715403e-10F, 7.16752e-10F, 7.650076e-10F, 8.16512e-10F, 8.841946e-10F, 9.714525e-10F, 1.0673216e-09F, 1.1726516e-09F, 1.2883763e-09F, 1.4155214e-09F, 1.555214e-09F, 1.7086923e-09F, 1.908053e-09F, 2.1655582e-09F, 2.4578155e-09F, 2.7895148e-09F, 3.1659795e-09F, 3.5932506e-09F, 4.078185e-09F, 4.6285646e-09F, 5.347633e-09F, 6.28945e-09F, 7.3971385e-09F, 8.699911e-09F, 1.0232126e-08F, 1.2034193e-08F, 1.4153637e-08F, 1.6646354e-08F, 1.9959707e-08F, 2.4399062e-08F, 2.9825802e-08F, 3.6459536e-08F, 4.4568715e-08F, 5.4481504e-08F, 6.659906e-08F, 8.141174e-08F, 1.0160953e-07F, 1.2948226e-07F, 1.650008e-07F, 2.1026251e-07F, 2.6794007e-07F, 3.4143926e-07F, 4.3510016e-07F, 5.544534e-07F, 7.2244563e-07F, 9.625197e-07F, 1.2823723e-06F, 1.7085141e-06F, 2.276266e-06F, 3.0326864e-06F, 4.0404707e-06F, 5.3831495e-06F, 7.344239e-06F, 1.026037e-05F, 1.43343905e-05F, 2.0026058e-05F, 2.797768e-05F, 3.90866e-05F, 5.4606473e-05F, 7.628873e-05F, 9.017133e-05F, 9.017133e-05F, 9.017133e-05F, 9.017133e-05F};
constexpr float kThreshold48k_32[] = {4.869209e-09F, 2.7262257e-09F, 8.5461116e-10F, 3.294648e-10F, 1.5620076e-10F, 1.3649692e-10F, 2.198509e-10F, 2.8875385e-10F, 3.0925842e-10F, 3.2857145e-10F, 3.463001e-10F, 3.7985745e-10F, 4.3364454e-10F, 5.2234866e-10F, 6.6389666e-10F, 9.008921e-10F, 1.3052008e-09F, 2.0382547e-09F, 3.4309628e-09F, 6.276556e-09F, 1.2478853e-08F, 2.7175055e-08F, 6.4819965e-08F, 1.7063178e-07F, 4.957057e-07F, 1.6015038e-06F, 5.754029e-06F, 2.3164916e-05F, 0.00010449701F, 0.00053234445F, 0.0030626494F, 0.007345977F};
constexpr float kThreshold48k_64[] = {4.869209e-09F, 4.869209e-09F, 3.6434273e-09F, 2.0399218e-09F, 1.1421335e-09F, 6.3947014e-10F, 3.970457e-10F, 2.733868e-10F, 1.8824117e-10F, 1.2961393e-10F, 1.2116343e-10F, 1.5377093e-10F, 1.9515375e-10F, 2.4767352e-10F, 2.8384378e-10F, 2.937489e-10F, 3.0399966e-10F, 3.1460815e-10F, 3.2428296e-10F, 3.3291667e-10F, 3.4178022e-10F, 3.5087977e-10F, 3.6748732e-10F, 3.92644e-10F, 4.195228e-10F, 4.482416e-10F, 4.9195514e-10F, 5.5461996e-10F, 6.2526695e-10F, 7.049129e-10F, 8.211483e-10F, 9.883799e-10F, 1.1896691e-09F, 1.4319521e-09F, 1.7894478e-09F, 2.3216558e-09F, 3.0121503e-09F, 3.9080077e-09F, 5.2857683e-09F, 7.453062e-09F, 1.0508999e-08F, 1.4817944e-08F, 2.1866832e-08F, 3.377186e-08F, 5.215839e-08F, 8.055516e-08F, 1.30698e-07F, 2.2276704e-07F, 3.796933e-07F, 6.471649e-07F, 1.1632336e-06F, 2.2049005e-06F, 4.1793724e-06F, 7.921968e-06F, 1.589507e-05F, 3.3759734e-05F, 7.1702714e-05F, 0.00015229027F, 0.00034372933F, 0.00082445866F, 0.0019775212F, 0.0047432217F, 0.007345977F, 0.007345977F};
constexpr float kThreshold48k_128[] = {6.178965e-08F, 4.869209e-09F, 4.869209e-09F, 4.869209e-09F, 4.21196e-09F, 3.1516354e-09F, 2.358238e-09F, 1.7645718e-09F, 1.3203559e-09F, 9.879677e-10F, 7.3925527e-10F, 5.531541e-10F, 4.3586923e-10F, 3.616802e-10F, 3.0011885e-10F, 2.4903582e-10F, 2.0664759e-10F, 1.7147424e-10F, 1.4228772e-10F, 1.1806901e-10F, 1.1415525e-10F, 1.2860185e-10F, 1.4487671e-10F, 1.6321118e-10F, 1.8386592e-10F, 2.0713456e-10F, 2.3334792e-10F, 2.628786e-10F, 2.814201e-10F, 2.862883e-10F, 2.9124067e-10F, 2.9627872e-10F, 3.014039e-10F, 3.066178e-10F, 3.1192182e-10F, 3.1731762e-10F, 3.2215974e-10F, 3.2642017e-10F, 3.307369e-10F, 3.3511077e-10F, 3.3954245e-10F, 3.4403275e-10F, 3.485824e-10F, 3.5319225e-10F, 3.6145412e-10F, 3.736212e-10F, 3.861978e-10F, 3.9919779e-10F, 4.1263534e-10F, 4.2652523e-10F, 4.4088266e-10F, 4.557234e-10F, 4.774281e-10F, 5.0692417e-10F, 5.382425e-10F, 5.7149574e-10F, 6.068034e-10F, 6.4429234e-10F, 6.8409745e-10F, 7.2636175e-10F, 7.839639e-10F, 8.6009655e-10F, 9.436226e-10F, 1.0352601e-09F, 1.1357968e-09F, 1.2460968e-09F, 1.3671083e-09F, 1.4998716e-09F, 1.6766767e-09F, 1.9098036e-09F, 2.175345e-09F, 2.4778073e-09F, 2.8223244e-09F, 3.2147436e-09F, 3.661725e-09F, 4.170855e-09F, 4.850667e-09F, 5.759898e-09F, 6.8395587e-09F, 8.121596e-09F, 9.643944e-09F, 1.14516485e-08F, 1.3598196e-08F, 1.6147103e-08F, 1.9615237e-08F, 2.4376881e-08F, 3.0294427e-08F, 3.764847e-08F, 4.6787722e-08F, 5.814555e-08F, 7.226052e-08F, 8.980192e-08F, 1.1438615e-07F, 1.4933597e-07F, 1.9496446e-07F, 2.5453437e-07F, 3.3230543e-07F, 4.3383884e-07F, 5.6639504e-07F, 7.3945273e-07F, 9.913715e-07F, 1.3648894e-06F, 1.8791372e-06F, 2.5871375e-06F, 3.5618903e-06F, 4.9038995e-06F, 6.751536e-06F, 9.295304e-06F, 1.316674e-05F, 1.9188745e-05F, 2.7965003e-05F, 4.075521e-05F, 5.9395214e-05F, 8.6560496e-05F, 0.00012615023F, 0.0001838469F, 0.0002762031F, 0.00042776443F, 0.0006624923F, 0.0010260227F, 0.0015890336F, 0.0024609864F, 0.0038114074F, 0.005902847F, 0.007345977F, 0.007345977F, 0.007345977F, 0.007345977F};
// clang-format on

struct RateTables {
  uint32_t rate;
  std::span<const float> by_bands[5];  // 8, 16, 32, 64, 128 bands
};
constexpr RateTables kTables[] = {
    {32000, {kThreshold32k_8, kThreshold32k_16, kThreshold32k_32, kThreshold32k_64, kThreshold32k_128}},
    {44100, {kThreshold44k_8, kThreshold44k_16, kThreshold44k_32, kThreshold44k_64, kThreshold44k_128}},
    {48000, {kThreshold48k_8, kThreshold48k_16, kThreshold48k_32, kThreshold48k_64, kThreshold48k_128}},
};

// Adds in single precision in line order. A different order could round differently and tip a band
// into the neighbouring code.
float band_sum(const float* v, uint64_t first, uint64_t width) {
  float s = 0.0F;
  for (uint64_t i = 0; i < width; ++i) s += v[first + i];
  return s;
}

// The gain code of a band above its threshold: the power to match against
// the patched power pq.
uint64_t gain_code(bool above, float po, float pq, float step) {
  float v = 0.0F;
  if (above) {
    // The gain in dB, fixed at 30 when the patched band is silent, which also avoids a division by
    // zero. 30 + 60 = 90 is the value off_code is built from, so a silent source always yields the
    // off code and the band keeps its own lines.
    const float g = pq == 0.0F ? 30.0F : static_cast<float>(10.0 * static_cast<double>(std::log10(po / pq)));
    // The offset of 60 makes gains down to -60 dB codable as unsigned numbers; lower ones become
    // 0. With a step of 3, for example, po = 4 * pq gives 6.02 + 60 = 66.02, and 66.02 / 3 rounds
    // to code 22, while off would be 30.
    v = std::max(0.0F, g + 60.0F);
  }
  return static_cast<uint64_t>(std::floor(static_cast<double>(v / step) + 0.5));
}

// 1 + floor(10 log10(power / reference) / step + 0.5), or 0 below the
// reference. x arrives rounded to single precision.
int32_t power_code(float x, float step) {
  // Callers pass x >= 0, having compared the power with its reference first, so the result is at
  // least 1 and 0 stays free for "below the reference". With a step of 2, for example, x = 10
  // gives 5 + 1 = 6.
  return static_cast<int32_t>(static_cast<uint64_t>(std::floor(static_cast<double>(x / step) + 0.5) + 1.0));
}

}  // namespace

// Fills q[from..n) by running back and forth over p[begin..end), starting downward from its top
// line, so that the spectrum is mirrored at the seam. The turning lines are not repeated: begin =
// 2 and end = 5 read p at 4, 3, 2, 3, 4, 3, 2 and so on. Entries of q below from are left as they
// were, and bad ranges are refused before anything is written.
bool patch(const float* p, float* q, uint64_t from, uint64_t n, uint64_t begin, uint64_t end) {
  if (from >= n || begin >= end || end > n) return false;
  uint64_t pos = end - 1;
  bool down = true;
  for (uint64_t i = from; i < n; ++i) {
    q[i] = p[pos];
    // A range of one line has no neighbour to step to; without this the turn at begin would move
    // pos to end, outside the range.
    if (begin + 1 == end) continue;
    if (down) {
      if (pos == begin) {
        down = false;
        ++pos;
      } else {
        --pos;
      }
    } else if (pos + 1 == end) {
      down = true;
      --pos;
    } else {
      ++pos;
    }
  }
  return true;
}

}  // namespace vimo::zu::pwc::bwe

namespace vimo::zu::pwc {

// The size is counted in bands, not in lines.
uint64_t window_size(int32_t grid, bool short_windows) { return bwe::geometry(grid, short_windows).bands; }

// Clamped at 0 because the unsigned difference would wrap for a first band past the end.
uint64_t remaining_values(int32_t grid, bool short_windows, uint64_t first) {
  const uint64_t bands = window_size(grid, short_windows);
  return first < bands ? bands - first : 0;
}

}  // namespace vimo::zu::pwc

namespace vimo::zu::pwc::bwe {

// The numbers in a row depend on each other. The first two multiply to the fifth, as in 16 * 64 =
// 1024 or 8 * 16 = 128, so the bands tile the window exactly. The first times the third is the
// line where the extension starts: 352 for all three long layouts, but 40, 48 and 44 for the short
// ones. An unknown resolution gives an empty layout, which callers detect by bands == 0.
Geometry geometry(int32_t resolution, bool short_windows) {
  switch (resolution) {
    case 0:
      return short_windows ? Geometry{8, 16, 5, 8, 128, 12} : Geometry{16, 64, 22, 1, 1024, 100};
    case 1:
      return short_windows ? Geometry{16, 8, 3, 8, 128, 12} : Geometry{32, 32, 11, 1, 1024, 100};
    case 2:
      return short_windows ? Geometry{4, 32, 11, 8, 128, 12} : Geometry{8, 128, 44, 1, 1024, 100};
    default:
      return {};
  }
}

// The gain code that marks a band as not replaced: 90 divided by the step and rounded to nearest,
// where 90 is the 30 dB limit plus the offset of 60 in gain_code. Changing one of these numbers
// without the others would break the match. An index past 3 gives 0, which is also a valid gain
// code, so callers check the index first.
uint64_t off_code(uint64_t step_index) {
  if (step_index > 3) return 0;
  const float q = 90.0F / kSteps[step_index];
  return static_cast<uint64_t>(static_cast<double>(q) + 0.5);
}

}  // namespace vimo::zu::pwc::bwe

namespace vimo::zu::pwc {

// Returns the one table whose length equals the band count of the layout. An unknown rate or grid
// matches none and gives an empty span, which search_parameters treats as failure.
std::span<const float> noise_reference_tables(uint32_t sample_rate, int32_t grid, bool short_windows) {
  const bwe::Geometry g = bwe::geometry(grid, short_windows);
  for (const bwe::RateTables& t : bwe::kTables) {
    if (t.rate != sample_rate) continue;
    for (const auto table : t.by_bands) {
      if (table.size() == g.bands) return table;
    }
  }
  return {};
}

}  // namespace vimo::zu::pwc

namespace vimo::zu::pwc::bwe {

// Mean of the two squared inputs for each line: 3 and 4 give (9 + 16) / 2 = 12.5. b_first and out
// must have room for as many values as the first range, and the end of the written output is
// returned.
float* line_powers(const float* a_first, const float* a_last, const float* b_first, float* out) {
  const uint64_t n = static_cast<uint64_t>(a_last - a_first);
  for (uint64_t i = 0; i < n; ++i) {
    const float s = a_first[i] * a_first[i] + b_first[i] * b_first[i];
    out[i] = static_cast<float>(static_cast<double>(s) / 2.0);
  }
  return out + n;
}

namespace detail {

// Moves the powers of the replaced bands to the front, in band order, and zeroes the tail. Gains
// {5, off, 7} with powers {2, 0, 4} leave {2, 4, 0}, so a reader has to walk the gains to find
// which band a power belongs to. Working in place is possible because write never runs ahead of i.
void compact_powers(const int32_t* gains, int32_t* powers, uint64_t count, int32_t off) {
  uint64_t write = 0;
  for (uint64_t i = 0; i < count; ++i) {
    if (gains[i] != off) powers[write++] = powers[i];
  }
  for (uint64_t i = write; i < count; ++i) powers[i] = 0;
}

}  // namespace detail

namespace {

// b := rows x cols zeros, in the storage `held` when it holds that many
// (a frame's arrays keep their place from block to block), else in new
// storage from the manager.
bool shape_zeroed(Buffer2d<int32_t>& b, const Buffer2d<int32_t>& held, uint64_t rows, uint64_t cols,
                  const memory::Manager& manager) {
  uint64_t n = 0;
  if (__builtin_mul_overflow(rows, cols, &n)) return false;
  // Unlike Buffer2d::resize, this keeps count at the held size when the shape gets smaller. A
  // short block between two larger ones therefore does not lose the storage.
  if (held.data != nullptr && held.count >= n) {
    b = held;
    b.rows = rows;
    b.cols = cols;
    std::fill_n(b.data, n, 0);
    return true;
  }
  // Starting from an empty buffer makes resize return zeroed storage with no old values copied in.
  b = Buffer2d<int32_t>{};
  return Buffer2d<int32_t>::resize(b, {rows, cols}, manager);
}

}  // namespace

// Fills the record for one frame and clears the replaced bands in mdct. It returns false for an
// unknown rate or resolution, a step index above 3, buffers of the wrong shape or a failed
// allocation. These cases are detected before the first line of mdct is cleared, since patch gets
// the same ranges for each window and would already fail on the first. The record may by then have
// been reset, so its old contents are lost.
bool search_parameters(uint32_t sample_rate, bool short_windows, Workspace& workspace, vimo_zu_bwe_Data_t& record,
                       Buffer2d<float>& mdct, const Buffer2d<float>& mdst, const Settings& settings,
                       const memory::Manager& manager) {
  const Geometry geo = geometry(settings.resolution, short_windows);
  const auto thr = noise_reference_tables(sample_rate, settings.resolution, short_windows);
  if (geo.bands == 0 || thr.empty()) return false;
  // Copied out first because the reset below drops the record's pointers, and shape_zeroed needs
  // them to reuse the storage.
  const Buffer2d<int32_t> held_gains = record.gains;
  const Buffer2d<int32_t> held_powers = record.powers;
  record = vimo_zu_bwe_Data_t{};
  record.resolution = settings.resolution;
  record.gain_step = static_cast<int32_t>(static_cast<uint32_t>(settings.gain_step));
  record.power_step = static_cast<int32_t>(static_cast<uint32_t>(settings.power_step));
  record.first_band = geo.first_band;
  record.source_begin = geo.source_begin;
  record.source_end = geo.source_end();
  const uint64_t n = geo.lines;
  try {
    workspace.powers.resize(n);
    // Old values may remain in here, but patch rewrites the part from the first extension band on,
    // and the band sums read no other part.
    workspace.patched.resize(n);
  } catch (...) {
    return false;
  }
  if (mdct.rows != geo.windows || mdct.cols != n || mdst.rows != geo.windows || mdst.cols != n) return false;
  // The shape alone does not prove that the storage is large enough, so the held element count is
  // compared too.
  if (mdct.count < geo.windows * n || mdst.count < geo.windows * n) return false;
  if (settings.gain_step > 3) return false;
  const int32_t mode = settings.mode;
  // Another mode means no extension: the record keeps its layout fields with empty arrays, mdct
  // stays untouched, and pack_lines then has nothing to move.
  if (mode < 0 || mode > 2) return true;
  if (mode != 0 && settings.power_step > 3) return false;
  const uint64_t off = off_code(settings.gain_step);
  const float sg = kSteps[settings.gain_step];
  // In mode 0 the power step has not been range-checked, so it must not index kSteps; the 1.0 is
  // not used there.
  const float sp = mode != 0 ? kSteps[settings.power_step] : 1.0F;
  const uint64_t cols = geo.coded_columns();
  // The array a mode does not use stays empty. In mode 1 that means no gains, and pack_lines
  // returns early, which fits because no band keeps its lines.
  if (mode != 1 && !shape_zeroed(record.gains, held_gains, geo.windows, cols, manager)) return false;
  if (mode != 0 && !shape_zeroed(record.powers, held_powers, geo.windows, cols, manager)) return false;
  float* p = workspace.powers.data();
  float* q = workspace.patched.data();
  const uint64_t w = geo.band_width;
  for (uint64_t win = 0; win < geo.windows; ++win) {
    float* x = mdct.row(win);
    const float* y = mdst.row(win);
    line_powers(x, x + n, y, p);
    if (mode != 1 && !patch(p, q, geo.first_band * w, n, geo.source_begin, geo.source_end())) return false;
    for (uint64_t k = geo.first_band; k < geo.bands; ++k) {
      const uint64_t column = k - geo.first_band;
      const float po = band_sum(p, k * w, w);
      if (mode == 1) {
        int32_t code = 0;
        // Power equal to the threshold counts as above it and gets code 1, since log10(1) is 0.
        // The threshold is also the reference, so the ratio is at least 1 and the logarithm is not
        // negative.
        if (po >= thr[k]) {
          code = power_code(static_cast<float>(10.0 * static_cast<double>(std::log10(po / thr[k]))), sp);
        }
        record.powers(win, column) = code;
        std::fill(x + k * w, x + (k + 1) * w, 0.0F);
        continue;
      }
      // Bands are summed from p and q, which were filled before the loop, so clearing lines in x
      // does not affect later bands.
      const float pq = band_sum(q, k * w, w);
      // Mode 2 matches half the power; the other half is coded as noise.
      const uint64_t code = gain_code(po > thr[k], mode == 2 ? po / 2.0F : po, pq, sg);
      // A band 30 dB or more above its patched source is not replaced, and its lines stay in x.
      // The stored code is cut to exactly off because compact_powers and pack_lines test for
      // equality.
      if (code >= off) {
        record.gains(win, column) = static_cast<int32_t>(off);
        if (mode == 2) record.powers(win, column) = 0;
        continue;
      }
      std::fill(x + k * w, x + (k + 1) * w, 0.0F);
      record.gains(win, column) = static_cast<int32_t>(code);
      if (mode == 2) {
        const double pn = static_cast<double>(po) / 2.0;
        // The reference depends on the gain code, which is stored as well, so a reader can tell
        // which one applies. A band at or below the threshold has code 0 and half its power is
        // below thr[k], so its power code is 0. The constant keeps its single-precision value on
        // purpose of the division: a double literal would differ slightly and could shift a code
        // at a rounding limit.
        const double reference = code == 0 ? static_cast<double>(thr[k]) : static_cast<double>(1.2589254e-10F);
        record.powers(win, column) =
            pn >= reference ? power_code(static_cast<float>(10.0 * std::log10(pn / reference)), sp) : 0;
      }
    }
    // Runs after the band loop because it needs the complete row of gains to tell which powers to
    // keep.
    if (mode == 2)
      detail::compact_powers(record.gains.row(win), record.powers.row(win), cols, static_cast<int32_t>(off));
  }
  return true;
}

bool pack_lines(Workspace& workspace, Buffer2d<int32_t>& spectrum, const vimo_zu_bwe_Data_t& record,
                bool short_windows) {
  if (record.gains.rows == 0 || record.gains.cols == 0) return true;
  // Checked before off_code, which returns 0 for a bad index and would make ordinary bands with
  // gain code 0 look like kept ones.
  if (record.gain_step < 0 || record.gain_step > 3) return false;
  const Geometry geo = geometry(record.resolution, short_windows);
  if (geo.bands == 0) return false;
  const int32_t off = static_cast<int32_t>(off_code(static_cast<uint64_t>(record.gain_step)));
  const uint64_t n = geo.lines;
  const uint64_t w = geo.band_width;
  const uint64_t m = record.first_band;
  try {
    workspace.packed.resize(n);
  } catch (...) {
    return false;
  }
  if (spectrum.rows != geo.windows || record.gains.rows != geo.windows) return false;
  // Keeps bands - m from wrapping in the column check below.
  if (m > geo.bands) return false;
  int32_t* scratch = workspace.packed.data();
  for (uint64_t r = 0; r < geo.windows; ++r) {
    // Cleared for each window, so lines after the last kept band come out as zero and nothing
    // carries over from the window before.
    std::fill(scratch, scratch + n, 0);
    if (spectrum.cols != n || spectrum.count < geo.windows * n) return false;
    // Gains hold one column for each band from m on. These checks do not depend on r, so a
    // mismatch is found before the first row is changed.
    if (record.gains.cols != geo.bands - m || record.gains.count < geo.windows * record.gains.cols) return false;
    int32_t* row = spectrum.row(r);
    const int32_t* gains = record.gains.row(r);
    uint64_t write = m * w;
    for (uint64_t k = m; k < geo.bands; ++k) {
      // The lines of a replaced band are dropped here; the band is described by its gain code
      // instead.
      if (gains[k - m] != off) continue;
      std::copy(row + k * w, row + (k + 1) * w, scratch + write);
      write += w;
    }
    // Copies back the whole extension range, zeros included, which erases the old positions of the
    // moved bands.
    std::copy(scratch + m * w, scratch + n, row + m * w);
  }
  return true;
}

}  // namespace vimo::zu::pwc::bwe

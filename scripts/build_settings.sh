# The CMake settings of the two builds, sourced by scripts/test and scripts/demo: both configure
# build/release with exactly these, so whichever runs second reuses the first one's build (a
# different compiler would make CMake throw the cache away and start again).
release_settings=(-G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=g++ -DCMAKE_C_COMPILER=gcc)
asan_settings=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang
               -DVESK_SANITIZE=ON -DVESK_FUZZ=ON)

// Keeps the console library non-empty; real units are listed beside it.
namespace rvz::console_module {
int linked = 1;
}

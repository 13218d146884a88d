// Keeps the startup library non-empty; real units are listed beside it.
namespace rvz::startup_module {
int linked = 1;
}

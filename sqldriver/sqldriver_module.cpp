// Keeps the sqldriver library non-empty; real units are listed beside it.
namespace rvz::sqldriver_module {
int linked = 1;
}

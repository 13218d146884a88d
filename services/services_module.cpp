// Keeps the services library non-empty; real units are listed beside it.
namespace rvz::services_module {
int linked = 1;
}

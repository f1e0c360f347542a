#include "app/app.h"

int main() { app::Run(); }

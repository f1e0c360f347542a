#include "app/app.h"
#include "pc/pc.h"

int main() {
    pc::PowerOn();
    app::Run();
}

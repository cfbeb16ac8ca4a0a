#pragma once

namespace kelvora {

/// Makes every LiveButton show to assistive technology (a screen reader, a voice control tool,
/// over AT-SPI) as what it is: a push button, named by its accessible name, that the press
/// action clicks. Without it Qt presents the button as an unnamed picture. Idempotent; the
/// first LiveButton made calls it.
void installLiveButtonAccessibility();

}  // namespace kelvora

#pragma once

// Makes TNkClipDetector, TIconTray and TSingleInstance known to stored descriptions.
void RegisterComponentClasses();

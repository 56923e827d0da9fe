// The Align command and its Image Align form.
#pragma once

void align_command();

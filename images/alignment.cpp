// Placeholder definitions, replaced as the parts are built.
#include "images/alignment.h"
#include <cstdlib>

double AlignPoints[8]{};
void align_source() {}
double& ref_pivot_x = AlignPoints[0];
double& ref_pivot_y = AlignPoints[1];
double& ref_angle_x = AlignPoints[2];
double& ref_angle_y = AlignPoints[3];
double& src_pivot_x = AlignPoints[4];
double& src_pivot_y = AlignPoints[5];
double& src_angle_x = AlignPoints[6];
double& src_angle_y = AlignPoints[7];

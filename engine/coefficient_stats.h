#pragma once

// Standard error, t, two-sided p and confidence limits at 1 - Alpha of every
// coefficient, the p-value of F, the most significant term (MaxTTerm) and the
// term Auto-Reduce removes next (WorstTerm). Reports whether Auto-Reduce can
// run to the host. Call it after FitModel of a model that is to be shown.
void ComputeCoefficientStats();

// The distribution functions, guarded: NaN where the arguments are not
// usable (NaN, degrees of freedom below 1, a probability outside (0, 1)).
double StudentTDistribution(int df, double t);     // P(T <= t)
double InverseStudentT(int df, double p);          // t with P(T <= t) = p
double FUpperTail(int dfNum, int dfDen, double f); // P(F > f)

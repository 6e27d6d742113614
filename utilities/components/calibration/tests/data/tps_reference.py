#!/usr/bin/env python3
"""Reference values for the calibration's known-answer test.

Computes the thin-plate spline through nine irregular board/screen pairs
with numpy, independently of the suite's code: the samples are normalised
to the unit square as the service does, and the spline comes from the usual
bordered system [[K, P], [P^T, 0]] [a; b] = [f; 0], solved in one step with
numpy.linalg.solve (the service inverts K and the 3 x 3 Schur complement by
Gauss-Jordan elimination instead). Prints C++ rows for the test's table.
"""
import numpy as np

device = np.array([
    [812.0, 655.0], [790.0, 4020.0], [845.0, 7390.0],
    [5110.0, 590.0], [5045.0, 3995.0], [5170.0, 7444.0],
    [9420.0, 701.0], [9366.0, 4103.0], [9501.0, 7330.0]])
screen = np.array([
    [51.0, 58.0], [51.0, 384.0], [51.0, 710.0],
    [512.0, 58.0], [512.0, 384.0], [512.0, 710.0],
    [973.0, 58.0], [973.0, 384.0], [973.0, 710.0]])
queries = np.array([
    [2000.0, 2000.0], [7000.0, 6000.0], [5000.0, 4000.0], [100.0, 7900.0],
    [9900.0, 300.0], [3333.0, 5555.0], [6100.0, 1234.0], [12000.0, 9000.0]])


def kernel(t):
    with np.errstate(divide="ignore", invalid="ignore"):
        k = t * t * np.log(t * t)
    return np.where(t > 0, k, 0.0)


lo, hi = device.min(axis=0), device.max(axis=0)
norm = (device - lo) / (hi - lo)
n = len(norm)
K = kernel(np.linalg.norm(norm[:, None, :] - norm[None, :, :], axis=2))
P = np.hstack([np.ones((n, 1)), norm])
M = np.zeros((n + 3, n + 3))
M[:n, :n], M[:n, n:], M[n:, :n] = K, P, P.T

for q in queries:
    u = (q - lo) / (hi - lo)
    k = kernel(np.linalg.norm(norm - u, axis=1))
    out = []
    for column in range(2):
        rhs = np.concatenate([screen[:, column], np.zeros(3)])
        w = np.linalg.solve(M, rhs)
        out.append(w[:n] @ k + w[n] + w[n + 1] * u[0] + w[n + 2] * u[1])
    print(f"    {{{q[0]:.1f}, {q[1]:.1f}, {out[0]:.9f}, {out[1]:.9f}}},")

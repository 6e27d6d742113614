/*
 * The transpose, product and in-place inverse that the spline fit uses, on the row-major storage
 * the header defines. Sizes are checked only by assert. invert records each pivot's row and
 * column, so the column swaps at its end can undo the row swaps it made on the way.
 */
#include "matrix.h"

#include <cassert>
#include <cmath>
#include <utility>

namespace skrib::wml {

Matrix Matrix::transposed() const
{
    Matrix result(m_columns, m_rows);
    for (int r = 0; r < m_rows; ++r)
        for (int c = 0; c < m_columns; ++c)
            result(c, r) = (*this)(r, c);
    return result;
}

// Loops in r, k, c order, so each left entry is read once and other's row k is walked in storage
// order; result starts at zero because the constructor value-initialises its vector.
Matrix Matrix::operator*(const Matrix &other) const
{
    assert(m_columns == other.m_rows);
    Matrix result(m_rows, other.m_columns);
    for (int r = 0; r < m_rows; ++r)
        for (int k = 0; k < m_columns; ++k) {
            const double left = (*this)(r, k);
            for (int c = 0; c < other.m_columns; ++c)
                result(r, c) += left * other(k, c);
        }
    return result;
}

void Matrix::swapRows(int a, int b)
{
    for (int c = 0; c < m_columns; ++c)
        std::swap((*this)(a, c), (*this)(b, c));
}

void Matrix::swapColumns(int a, int b)
{
    for (int r = 0; r < m_rows; ++r)
        std::swap((*this)(r, a), (*this)(r, b));
}

bool Matrix::invert()
{
    assert(m_rows == m_columns);
    const int n = m_rows;
    std::vector<int> pivotRow(static_cast<std::size_t>(n)), pivotColumn(static_cast<std::size_t>(n));
    // Indexed by column: a pivot's row is swapped into the row with its column's index, so a row r
    // counts as used once column r does.
    std::vector<bool> pivoted(std::size_t(n), false);

    for (int step = 0; step < n; ++step) {
        // The largest entry among the rows and columns not yet pivoted; the
        // first in row-major order wins a tie.
        double largest = 0.0;
        int row = -1, column = -1;
        for (int r = 0; r < n; ++r) {
            if (pivoted[std::size_t(r)])
                continue;
            for (int c = 0; c < n; ++c) {
                if (pivoted[std::size_t(c)])
                    continue;
                const double size = std::fabs((*this)(r, c));
                if (size > largest) {
                    largest = size;
                    row = r;
                    column = c;
                }
            }
        }
        // Also fails on NaN entries, which never compare larger.
        if (!(largest > 0.0))
            return false;
        pivoted[std::size_t(column)] = true;
        if (row != column)
            swapRows(row, column);
        pivotRow[std::size_t(step)] = row;
        pivotColumn[std::size_t(step)] = column;

        // The pivot's slot is set to 1 before the row is scaled, and each other row's slot in this
        // column is set to 0 before its subtraction, so those slots end up holding the inverse's
        // entries and no second matrix is needed.
        const double inverse = 1.0 / (*this)(column, column);
        (*this)(column, column) = 1.0;
        for (int c = 0; c < n; ++c)
            (*this)(column, c) *= inverse;
        for (int r = 0; r < n; ++r) {
            if (r == column)
                continue;
            const double factor = (*this)(r, column);
            (*this)(r, column) = 0.0;
            for (int c = 0; c < n; ++c)
                (*this)(r, c) -= (*this)(column, c) * factor;
        }
    }
    // Example: [[0,1],[1,0]] pivots at (0,1) first, and swapping rows 0 and 1 turns it into the
    // identity; undoing that with a swap of columns 0 and 1 gives back [[0,1],[1,0]], its own
    // inverse.
    for (int step = n - 1; step >= 0; --step)
        if (pivotRow[std::size_t(step)] != pivotColumn[std::size_t(step)])
            swapColumns(pivotRow[std::size_t(step)], pivotColumn[std::size_t(step)]);
    return true;
}

} // namespace skrib::wml

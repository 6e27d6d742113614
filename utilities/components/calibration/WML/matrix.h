// A small dense matrix of doubles, row-major, for the calibration fit.
#pragma once

#include <cstddef>
#include <vector>

namespace skrib::wml {

class Matrix {
public:
    Matrix(int rows, int columns) : m_rows(rows), m_columns(columns), m_data(std::size_t(rows) * std::size_t(columns)) {}

    int rows() const { return m_rows; }
    int columns() const { return m_columns; }
    double &operator()(int row, int column) { return m_data[std::size_t(row) * std::size_t(m_columns) + std::size_t(column)]; }
    double operator()(int row, int column) const { return m_data[std::size_t(row) * std::size_t(m_columns) + std::size_t(column)]; }

    Matrix transposed() const;
    Matrix operator*(const Matrix &other) const;

    // Inverts a square matrix in place by Gauss-Jordan elimination with full
    // pivoting; false (and the contents undefined) when it is singular.
    bool invert();

private:
    void swapRows(int a, int b);
    void swapColumns(int a, int b);

    int m_rows;
    int m_columns;
    std::vector<double> m_data;
};

} // namespace skrib::wml

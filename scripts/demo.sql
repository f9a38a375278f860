-- The demo database of scripts/run: customers, products, orders and their items.
CREATE TABLE clientes (
  id INTEGER PRIMARY KEY, nome VARCHAR(60) NOT NULL, cidade VARCHAR(40), criado_em DATE);
CREATE TABLE produtos (
  id INTEGER PRIMARY KEY, descricao VARCHAR(60) NOT NULL, preco NUMERIC(10,2), ativo BOOLEAN);
CREATE TABLE pedidos (
  id INTEGER PRIMARY KEY, cliente_id INTEGER NOT NULL REFERENCES clientes(id), data DATETIME,
  observacao TEXT);
CREATE TABLE itens_pedido (
  pedido_id INTEGER NOT NULL REFERENCES pedidos(id), produto_id INTEGER NOT NULL REFERENCES produtos(id),
  quantidade INTEGER NOT NULL, PRIMARY KEY (pedido_id, produto_id));

WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 500)
INSERT INTO clientes
SELECT i,
       (CASE i % 6 WHEN 0 THEN 'Ana' WHEN 1 THEN 'João' WHEN 2 THEN 'Márcia' WHEN 3 THEN 'Pedro'
                   WHEN 4 THEN 'Luíza' ELSE 'Sérgio' END) || ' ' ||
       (CASE i % 5 WHEN 0 THEN 'Souza' WHEN 1 THEN 'Conceição' WHEN 2 THEN 'Lima' WHEN 3 THEN 'Araújo'
                   ELSE 'Pereira' END) || ' ' || i,
       CASE i % 4 WHEN 0 THEN 'São Paulo' WHEN 1 THEN 'Belém' WHEN 2 THEN 'Curitiba' ELSE 'Maceió' END,
       date('2023-01-01', '+' || (i % 365) || ' days')
FROM n;

WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 50)
INSERT INTO produtos
SELECT i, 'Produto ' || i || CASE i % 3 WHEN 0 THEN ' (promoção)' ELSE '' END,
       round(5 + (i * 37 % 1000) / 10.0, 2), i % 7 <> 0
FROM n;

WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000)
INSERT INTO pedidos
SELECT i, 1 + (i * 7919) % 500, datetime('2024-01-01 08:00:00', '+' || (i * 3607) || ' seconds'),
       CASE WHEN i % 10 = 0 THEN 'entregar após as 18h' END
FROM n;

WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 6000)
INSERT OR IGNORE INTO itens_pedido
SELECT 1 + (i - 1) / 3, 1 + (i * 13) % 50, 1 + i % 5
FROM n;
